// A zip archive (an XLSX or ODS workbook) read part by part, with a budget on the bytes
// inflated across all the parts read.
#pragma once

#include <QXmlStreamReader>

#include <cstdint>
#include <memory>
#include <string>

class QIODevice;
class QuaZip;

namespace pelagor::exchange {

struct ReadLimits;

class ZipArchive {
public:
    // Throws ReadError when the file is not a readable zip.
    ZipArchive(const std::string& path, const ReadLimits& limits);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool contains(const std::string& name);
    // A whole part, for the small ones (mimetype, relationships).
    std::string readAll(const std::string& name);
    // A part to be streamed; only one may be open at a time. Reading stops with an error once
    // the budget is spent, whatever sizes the zip's directory claims; check() afterwards says
    // why.
    std::unique_ptr<QIODevice> open(const std::string& name);
    // Throws the ReadError of a part that could not be read whole: over the budget or damaged.
    void check() const;

private:
    friend class ZipPartDevice;
    std::unique_ptr<QuaZip> mZip;
    const ReadLimits& mLimits;
    std::uint64_t mInflated = 0;
    bool mOverBudget = false;
    bool mDamaged = false;
};

// The attribute of that namespace and local name (an empty namespace: no prefix), or null.
const QXmlStreamAttribute* findAttribute(const QXmlStreamAttributes& attributes, QStringView ns,
                                         QStringView name);

// One XML part of the archive, streamed. Every token goes through next(), which refuses a DTD
// and turns malformed XML, a damaged part or a spent budget into a ReadError.
class ZipXmlPart {
public:
    ZipXmlPart(ZipArchive& zip, const std::string& name);
    ~ZipXmlPart();

    QXmlStreamReader::TokenType next();
    // The text of the current element and of all the elements in it, the reader left on its end.
    std::string elementText();
    void skipElement();
    QStringView name() const { return mXml.name(); }
    bool isStart() const { return mXml.isStartElement(); }
    bool isEnd() const { return mXml.isEndElement(); }
    // An attribute without prefix, or one of a namespace.
    std::string attribute(QStringView name) const;
    std::string attribute(QStringView ns, QStringView name) const;
    QStringView text() const { return mXml.text(); }
    QXmlStreamAttributes attributes() const { return mXml.attributes(); }
    // After the last token: throws if the part was cut short by the budget or damage.
    void finish();
    const std::string& partName() const { return mName; }

private:
    [[noreturn]] void fail();

    ZipArchive& mZip;
    std::string mName;
    std::unique_ptr<QIODevice> mDevice;
    QXmlStreamReader mXml;
};

} // namespace pelagor::exchange
