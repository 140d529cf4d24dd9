// The zip archive behind the workbook readers, over QuaZip.
#include "exchange/ZipArchive.h"

#include "exchange/ReaderSupport.h"
#include "exchange/Workbook.h"

#include <QIODevice>
#include <QString>

#include <quazip.h>
#include <quazipfile.h>

namespace pelagor::exchange {

// One part as a sequential device that counts what it inflates against the archive's budget.
// The sizes in the zip's directory are never trusted: only the bytes actually produced count.
class ZipPartDevice : public QIODevice {
public:
    // The device reads through the archive's one QuaZip, so it streams whichever entry that zip
    // has made current; the archive must outlive the device, which keeps a reference to it.
    ZipPartDevice(ZipArchive& archive, const QString& name)
        : mArchive(archive), mName(name), mFile(archive.mZip.get()) {}
    // A part dropped before its end is closed here, because finish() only runs once reading
    // reaches an end or an error.
    ~ZipPartDevice() override {
        if (mFile.isOpen()) mFile.close();
    }

    // The order is needed: the zip is pointed at the entry (exact case) before the QuaZipFile
    // opens it, and the QIODevice itself is opened last, so read() reaches readData only on an
    // open entry. False means a missing name or an unreadable entry.
    bool openPart() {
        if (!mArchive.mZip->setCurrentFile(mName, QuaZip::csSensitive)) return false;
        if (!mFile.open(QIODevice::ReadOnly)) return false;
        return QIODevice::open(QIODevice::ReadOnly);
    }
    // Inflated data can only be read forward, so the device reports no position or seeking.
    bool isSequential() const override { return true; }
    // Errors end the part as an early end of data: the XML reader stops on an incomplete
    // document, and ZipArchive::check() tells why.

protected:
    // Each chunk adds to the archive-wide mInflated, so the budget covers every part read through
    // this archive, not this part alone. With maxUnpackedBytes 1000 and 900 already inflated by
    // earlier parts, a read of 200 brings the count to 1100, sets mOverBudget and returns 0
    // instead of the 200 bytes.
    qint64 readData(char* data, qint64 maxSize) override {
        // Once finished, every later call returns 0, so the reader sees a steady end of data.
        if (mFinished || maxSize <= 0) return 0;
        const qint64 n = mFile.read(data, maxSize);
        // A failed inflate is reported to the reader as an end of data; only mDamaged records that
        // it was an error.
        if (n < 0) {
            mArchive.mDamaged = true;
            return finish(0);
        }
        if (n == 0) {
            // The end: closing checks the CRC of what was inflated.
            mFile.close();
            if (mFile.getZipError() != UNZ_OK) mArchive.mDamaged = true;
            return finish(0);
        }
        mArchive.mInflated += static_cast<std::uint64_t>(n);
        // The chunk that crosses the budget is dropped whole, not cut to the bytes left.
        if (mArchive.mInflated > mArchive.mLimits.maxUnpackedBytes) {
            mArchive.mOverBudget = true;
            return finish(0);
        }
        return n;
    }
    // The device is opened read-only; any write fails with -1.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Marks the part ended and closes the entry at once, so the zip is free for the next part.
    qint64 finish(qint64 result) {
        mFinished = true;
        if (mFile.isOpen()) mFile.close();
        return result;
    }

    ZipArchive& mArchive;
    QString mName;
    QuaZipFile mFile;
    bool mFinished = false;
};

// A path that QuaZip cannot open as a zip ends construction with a ReadError; no half-open archive
// is ever returned.
ZipArchive::ZipArchive(const std::string& path, const ReadLimits& limits)
    : mZip(std::make_unique<QuaZip>(QString::fromStdString(path))), mLimits(limits) {
    if (!mZip->open(QuaZip::mdUnzip))
        detail::throwDamaged("no se puede abrir como libro XLSX u ODS");
}

ZipArchive::~ZipArchive() {
    if (mZip->isOpen()) mZip->close();
}

// The test works by making the named entry current in the zip, with exact case.
bool ZipArchive::contains(const std::string& name) {
    return mZip->setCurrentFile(QString::fromStdString(name), QuaZip::csSensitive);
}

// The device is built first and opened second; a part that cannot be opened becomes a ReadError
// naming the part.
std::unique_ptr<QIODevice> ZipArchive::open(const std::string& name) {
    auto device = std::make_unique<ZipPartDevice>(*this, QString::fromStdString(name));
    if (!device->openPart()) detail::throwDamaged("no se puede leer la parte «" + name + "»");
    return device;
}

// Reads 16 KiB chunks until the device returns 0 or less. Errors and a spent budget both look like
// an end of data, so check() is what tells a whole part from a truncated one.
std::string ZipArchive::readAll(const std::string& name) {
    auto device = open(name);
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const qint64 n = device->read(buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    check();
    return bytes;
}

// When both flags are set, the budget error is the one thrown.
void ZipArchive::check() const {
    if (mOverBudget) detail::throwTooLarge(mLimits);
    if (mDamaged) detail::throwDamaged("los datos comprimidos no son válidos");
}

// mDevice is opened in the member list, so a part that cannot be opened throws before the reader
// exists.
ZipXmlPart::ZipXmlPart(ZipArchive& zip, const std::string& name)
    : mZip(zip), mName(name), mDevice(zip.open(name)) {
    mXml.setDevice(mDevice.get());
}

ZipXmlPart::~ZipXmlPart() = default;

QXmlStreamReader::TokenType ZipXmlPart::next() {
    const QXmlStreamReader::TokenType token = mXml.readNext();
    // A DTD could declare entities that expand without bound: refused before any is used.
    if (token == QXmlStreamReader::DTD) detail::throwDtd(mName);
    if (token == QXmlStreamReader::Invalid) fail();
    return token;
}

namespace {
// UTF-8 of a text, without a conversion for plain ASCII (numbers, references, types).
std::string utf8(QStringView text) {
    // Copies UTF-16 units straight into bytes while all are ASCII. At the first unit of 128 or
    // more, the partial copy is dropped and the whole text is converted. "A1" gives two bytes
    // directly, while "Año" falls back to toUtf8 at 'ñ'.
    std::string out(static_cast<std::size_t>(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 128) return text.toUtf8().toStdString();
        out[static_cast<std::size_t>(i)] = static_cast<char>(c);
    }
    return out;
}
} // namespace

// Text of nested elements is joined in, so a run split across child elements reads as one string.
std::string ZipXmlPart::elementText() {
    const QString text = mXml.readElementText(QXmlStreamReader::IncludeChildElements);
    if (mXml.hasError()) fail();
    return utf8(text);
}

void ZipXmlPart::skipElement() {
    mXml.skipCurrentElement();
    if (mXml.hasError()) fail();
}

// An empty ns matches only attributes with no namespace. The first match is returned, and the
// pointer points into the container passed in.
const QXmlStreamAttribute* findAttribute(const QXmlStreamAttributes& attributes, QStringView ns,
                                         QStringView name) {
    for (const QXmlStreamAttribute& a : attributes)
        if (a.name() == name && a.namespaceUri() == ns) return &a;
    return nullptr;
}

std::string ZipXmlPart::attribute(QStringView name) const {
    return attribute(QStringView(), name);
}

// An absent attribute and an empty one both give an empty string.
std::string ZipXmlPart::attribute(QStringView ns, QStringView name) const {
    const QXmlStreamAttribute* a = findAttribute(mXml.attributes(), ns, name);
    return a ? utf8(a->value()) : std::string();
}

// This is needed because a budget or damage stop looks like a normal end of document to the XML
// reader.
void ZipXmlPart::finish() {
    mZip.check();
}

// check() runs first, so a part cut short by the budget or by damage is reported as that cause,
// not as the malformed or incomplete XML it leaves behind.
void ZipXmlPart::fail() {
    mZip.check();
    if (mXml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
        detail::throwDamaged("«" + mName + "» está incompleto");
    detail::throwDamaged("el XML de «" + mName + "» no es válido (línea " +
                         std::to_string(mXml.lineNumber()) + ")");
}

} // namespace pelagor::exchange
