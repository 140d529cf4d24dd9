// Field declarations of a dataset: kind, width, key and required flags, and the lookup
// definition of looked-up fields.
#pragma once

#include "db/Value.h"

#include <string>
#include <vector>

namespace pelagor::db {

class Dataset;

enum class FieldKind { Data, Lookup, Calculated };

struct FieldDef {
    std::string name;
    FieldType type = FieldType::String;
    FieldKind kind = FieldKind::Data;
    int width = 0; // characters, for texts; 0 means no limit
    bool key = false;
    bool required = false;
    bool autoIncrement = false;
    // A code compared without regard to ASCII letter case when rows are located or looked up
    // ("sta" from an older file is the same discipline as "STA").
    bool noCase = false;
    // A field that names a row of another table ("competiciones", "id"): a row is saved only
    // while that row exists, so that nothing is added under a row another copy deleted.
    std::string parentTable;
    std::string parentColumn;
    // Name the user knows the field by, for messages ("" uses the field name).
    std::string label;
    // A value the query reads from another table: typed like any other, but never written to
    // the update table nor compared with it (the dataset's events keep it).
    bool stored = true;
    // Looked-up fields: the row of `lookupDataset` whose `lookupKeyFields` equal this row's
    // `keyFields` gives `lookupResultField`.
    Dataset* lookupDataset = nullptr;
    std::vector<std::string> keyFields;
    std::vector<std::string> lookupKeyFields;
    std::string lookupResultField;

    static FieldDef integer(std::string name);
    static FieldDef largeInt(std::string name);
    static FieldDef floating(std::string name);
    static FieldDef string(std::string name, int width);
    static FieldDef date(std::string name);
    // Key lists are field names separated by ';', as in "id_comp;id_part".
    static FieldDef lookup(std::string name, int width, Dataset& source,
                           const std::string& keyFields, const std::string& lookupKeyFields,
                           std::string resultField);
    static FieldDef calculated(std::string name, FieldType type, int width = 0);

    FieldDef& asKey() {
        key = true;
        return *this;
    }
    FieldDef& asRequired() {
        required = true;
        return *this;
    }
    FieldDef& asAutoIncrement() {
        autoIncrement = true;
        return *this;
    }
    FieldDef& belongsTo(std::string table, std::string column) {
        parentTable = std::move(table);
        parentColumn = std::move(column);
        return *this;
    }
    FieldDef& asCode() {
        noCase = true;
        return *this;
    }
    FieldDef& notStored() {
        stored = false;
        return *this;
    }
    bool isStoredData() const { return kind == FieldKind::Data && stored; }
    FieldDef& withLabel(std::string text) {
        label = std::move(text);
        return *this;
    }
};

std::vector<std::string> splitFieldList(const std::string& list);

} // namespace pelagor::db
