// A dataset: an SQL query with named parameters whose rows are held in memory with a cursor,
// edited record by record and written back by key, with record events, looked-up and
// calculated fields, a case-insensitive filter and views that follow it.
#pragma once

#include "db/Field.h"
#include "db/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelagor::db {

class Connection;
class Dataset;
class Statement;

// What a view (a grid model, a navigator) hears of a dataset. Rows are 0-based positions among
// the rows the dataset shows (after its filter).
class DatasetListener {
public:
    virtual ~DatasetListener() = default;
    // Opened, closed, reloaded, filtered, or resumed after a suspension: read everything again.
    virtual void datasetReset() {}
    virtual void rowChanged(int /*row*/) {}
    virtual void rowInserted(int /*row*/) {}
    virtual void rowRemoved(int /*row*/) {}
    virtual void currentRowMoved(int /*row*/) {}
    virtual void stateChanged() {}
};

class Dataset;

// One field of a dataset, read and written on the current row (or on the row whose calculated
// fields are being filled).
class FieldRef {
public:
    FieldRef(Dataset& dataset, int index) : mDataset(&dataset), mIndex(index) {}
    const FieldDef& def() const;
    int index() const { return mIndex; }

    Value value() const;
    bool isNull() const;
    std::int64_t asInteger() const;
    std::int64_t asLargeInt() const { return asInteger(); }
    double asFloat() const;
    std::string asString() const;

    void setValue(const Value& v) const;
    void setAsInteger(std::int64_t v) const { setValue(Value{v}); }
    void setAsLargeInt(std::int64_t v) const { setValue(Value{v}); }
    void setAsFloat(double v) const { setValue(Value{v}); }
    void setAsString(std::string_view v) const { setValue(Value{std::string(v)}); }
    void clear() const { setValue(Value{}); }

private:
    Dataset* mDataset;
    int mIndex;
};

class Dataset {
public:
    enum class State { Inactive, Browse, Edit, Insert };
    using Event = std::function<void(Dataset&)>;

    Dataset(Connection& connection, std::string name);
    ~Dataset();
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    const std::string& name() const { return mName; }
    Connection& connection() const { return mConnection; }

    // --- SQL text and parameters
    void setSql(std::vector<std::string> lines);
    const std::vector<std::string>& sql() const { return mSql; }
    void setSqlLine(std::size_t index, std::string line);
    void addSql(std::string line);
    void clearSql();
    std::string sqlText() const;
    void setParam(const std::string& name, Value value);
    Value param(const std::string& name) const;
    // The table that edited rows are written to; a dataset without one is read-only.
    void setUpdateTable(std::string table) { mUpdateTable = std::move(table); }
    const std::string& updateTable() const { return mUpdateTable; }

    // --- fields
    void addField(FieldDef def);
    int fieldCount() const { return static_cast<int>(mFields.size()); }
    const FieldDef& fieldDef(int index) const {
        return mFields.at(static_cast<std::size_t>(index));
    }
    // -1 when the dataset has no such field (names are compared without regard to case).
    int fieldIndex(std::string_view name) const;
    // Raises a DbError naming the field when there is none.
    FieldRef fieldByName(std::string_view name);

    // --- life cycle
    void open();
    void close();
    bool isOpen() const { return mState != State::Inactive; }
    State state() const { return mState; }
    bool isEditing() const { return mState == State::Edit || mState == State::Insert; }
    // Runs the SQL text as a statement without rows (with the parameters bound).
    void execute();
    // Reads the rows again from the file, keeping the current row (found by its key) current;
    // a pending edit is saved first. Views are reset.
    void refresh();
    // The same, but only when the file may have changed since the rows were read: another
    // program has committed to it, or this connection wrote to it other than through this
    // dataset. Cheap when nothing changed.
    void refreshIfChanged();

    // --- cursor
    void first();
    void last();
    void next();
    void prior();
    bool eof() const { return mEof; }
    bool bof() const { return mBof; }
    bool isEmpty() const { return mVisible.empty(); }
    int recordCount() const { return static_cast<int>(mVisible.size()); }
    // 1-based position of the current row among the shown rows (0 when there is none); while
    // calculated fields are filled, the position of the row being calculated.
    int recNo() const;
    void setRecNo(int recNo);
    // Makes current the first shown row whose fields equal the values (exact match).
    bool locate(const std::vector<std::string>& fields, const std::vector<Value>& values);
    bool locate(const std::string& field, const Value& value) {
        return locate(std::vector<std::string>{field}, std::vector<Value>{value});
    }

    // --- editing
    void insert(); // a new row before the current one
    void append(); // a new row at the end
    void edit();
    void post();
    void cancel();
    void remove();
    // Saves a pending edit that holds changes and drops an untouched one; moving the cursor,
    // locating and closing do this first.
    void finishEditing();
    // True once a value has been set since the edit began (values set by the new-record
    // event do not count).
    bool isModified() const { return mModified; }

    // --- field access on the current row
    Value value(std::string_view field) const;
    void setValue(std::string_view field, const Value& v);
    bool isNull(std::string_view field) const { return db::isNull(value(field)); }
    std::int64_t asInteger(std::string_view field) const;
    double asFloat(std::string_view field) const;
    std::string asString(std::string_view field) const;

    // While afterWrite runs for a saved edit: the value the field held as read (empty for a
    // new row, or at any other time).
    Value previousValue(std::string_view field) const;

    // --- access by position, for views
    Value valueAt(int row, int field) const;
    int currentRow() const { return mCur; }

    // --- filter: "<field> like '<pattern>'", compared without regard to letter case
    void setFilter(std::string expression);
    const std::string& filter() const { return mFilter; }
    void setFiltered(bool on);
    bool filtered() const { return mFiltered; }

    // --- looked-up values without moving the cursor: the `result` field of the first shown
    // row whose `keyFields` equal `keys`, empty when there is none or the dataset is closed.
    Value lookup(const std::vector<std::string>& keyFields, const std::vector<Value>& keys,
                 const std::string& result);

    // True when the file itself keeps the key columns unique (they are its primary key), so a
    // write by key can never reach a second row.
    bool fileKeepsKeysUnique();

    // --- events
    Event onNewRecord;
    Event beforePost;
    Event afterPost;
    // Runs inside the save's transaction once the row is written, so that what a rule writes
    // beside it (a history of changes) is kept or undone with the row.
    Event afterWrite;
    Event beforeDelete;
    Event onCalcFields;
    // Runs each time the rows have been read from the file (opening, refreshing, reading again
    // after a rolled-back save), before views hear of it: what calculated fields take from
    // outside the dataset is read here, once for all rows.
    Event afterFetch;
    // Readable message for a save refused because the key already exists.
    std::function<std::string(Dataset&)> duplicateKeyMessage;

    // --- views
    // What the calculated fields of the shown row `recNo` (1-based) take from outside the
    // dataset has changed: views read the row again.
    void calculatedFieldsChanged(int recNo);
    void addListener(DatasetListener* listener);
    void removeListener(DatasetListener* listener);
    // While suspended, views hear nothing; when the last suspension ends they are reset.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return mSuspended > 0; }
    // Datasets whose rows feed this one's looked-up fields.
    std::vector<Dataset*> lookupSources() const;

private:
    friend class FieldRef;
    struct Row {
        std::vector<Value> values; // one slot per field; calculated slots filled on reading
        int pos = -1;              // position among the shown rows, -1 when hidden
        // The key columns as the file holds them (in field order): updates and deletes find
        // the row by these, never by a converted value.
        std::vector<Value> storedKeys;
        // Per index of mIndexes (same position): this row's key there, "" when not indexed.
        std::vector<std::string> indexKeys;
        // Fields whose value the file holds in another kind than the field's (a whole number
        // in a text column, a text in a number column): the value as stored, which is what a
        // save compares the file with. Empty for almost every row.
        std::vector<std::pair<int, Value>> stored;
    };
    struct Index {
        std::vector<int> fields;
        std::unordered_map<std::string, std::vector<Row*>> rows;
    };

    int requireField(std::string_view name) const;
    Row* currentRowPtr() const;
    Row* accessRow() const;
    Value readField(const Row& row, int field) const;
    void writeField(int field, const Value& v);
    void checkActive() const;
    void beginNewRow(bool atEnd);
    void rebuildVisible();
    void renumberFrom(std::size_t visiblePos);
    void setCurrent(int row, bool notify = true);
    void fetchRows();
    void bindParams(Statement& stmt);
    Statement& statement(const std::string& sql);
    void writeInsert(Row& row);
    // `readBack`: read the saved row again (a save of its own, outside any bulk loop).
    void writeUpdate(Row& row, bool readBack);
    void checkBeforeWrite(const Row& row) const;
    [[noreturn]] void raiseWriteError(const std::exception& e);
    void refreshRow(Row& row, std::int64_t rowid);
    // Reads the row again by its stored key into `values` (as the file holds them now), false
    // when the file no longer has it.
    bool readStoredRow(const Row& row, std::vector<Value>& values, std::vector<Value>& raw);
    // The value a save compares the file's column with: the stored value as read.
    const Value& comparedValue(const Row& row, const std::vector<Value>& read, int field) const;
    void setFromFile(Row& row, int field, const Value& stored);
    void checkParents(const Row& row, const std::vector<int>& fields);
    void rereadAfterRollback();
    bool mayBeStale() const;
    [[noreturn]] void raiseConflict(Row& row, const std::vector<Value>& file,
                                    const std::vector<Value>& raw, bool deleting);
    std::vector<int> keyFieldIndexes() const;
    std::string keyCondition(const std::vector<int>& keys) const;
    std::vector<Value> storedKeysOf(const Row& row, const std::vector<int>& keys) const;
    // True when the file may give a new row values it was not given (an auto-increment key,
    // a column default), so that the row must be read back after its insert.
    bool needsReadBack(const Row& row);

    Index& indexFor(const std::vector<int>& fields);
    std::string keyOf(const Row& row, const std::vector<int>& fields) const;
    std::string encodeKey(const std::vector<int>& fields, const std::vector<Value>& values,
                          bool storedValues = false) const;
    void indexAdd(Row* row);
    void indexRemove(Row* row);
    void reindex(std::size_t index, Row* row);
    void unindex(std::size_t index, Row* row);
    void appendKeyPart(std::string& key, const Value& value, const FieldDef& field,
                       bool stored) const;
    void dropIndexes() { mIndexes.clear(); }
    Row* firstShown(const std::vector<Row*>& candidates) const;
    bool passesFilter(const Row& row) const;
    void parseFilter();

    template <typename F> void notify(F&& f);

    Connection& mConnection;
    std::string mName;
    std::vector<std::string> mSql;
    std::map<std::string, Value> mParams; // names in lower case
    std::string mUpdateTable;
    std::vector<FieldDef> mFields;
    bool mDynamicFields = false; // fields taken from the columns of each opening
    // Field names compared without regard to ASCII case, looked up without building a string.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            std::size_t h = 1469598103934665603ull;
            for (char c : s)
                h = (h ^ static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c)) *
                    1099511628211ull;
            return h;
        }
    };
    struct NameEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                char x = a[i], y = b[i];
                if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
                if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
                if (x != y) return false;
            }
            return true;
        }
    };
    std::unordered_map<std::string, int, NameHash, NameEqual> mFieldByName; // name -> index
    // The INSERT of each set of written columns and the UPDATE ("U"…) of each set of changed
    // columns ('1' at field i), prepared once.
    std::unordered_map<std::string, std::unique_ptr<Statement>> mInserts;
    std::uint64_t mInsertsGeneration = 0;

    State mState = State::Inactive;
    std::vector<std::unique_ptr<Row>> mRows; // dataset order
    std::vector<Row*> mVisible;              // shown rows (after the filter)
    int mCur = -1;
    bool mEof = true;
    bool mBof = true;
    bool mModified = false;
    std::vector<Value> mBackup; // values of the edited row before the edit
    int mCurBeforeInsert = -1;
    mutable const Row* mCalcRow = nullptr;
    mutable bool mInCalc = false;

    std::string mFilter;
    bool mFiltered = false;
    int mFilterField = -1;
    std::string mFilterPattern;

    std::vector<std::unique_ptr<Index>> mIndexes;
    std::vector<std::string> mLocateNames; // the fields of the last locate, and their positions
    std::vector<int> mLocateFields;
    std::unordered_map<std::string, std::unique_ptr<Statement>> mStatements;
    std::uint64_t mStatementGeneration = 0;
    int mKeysUnique = -1; // -1 not known yet for mKeysUniqueGeneration
    std::uint64_t mKeysUniqueGeneration = 0;
    // Per field with a parent: the transaction and the value last found in the parent table.
    std::unordered_map<int, std::pair<std::uint64_t, std::string>> mParentsChecked;
    std::vector<bool> mFileFills; // per field: the file fills it when it is left empty
    std::uint64_t mFileFillsGeneration = 0;

    // The file's data version and this connection's count of changed rows when the rows were
    // read (kept up to date by this dataset's own saves).
    std::int64_t mReadVersion = -1;
    std::int64_t mReadChanges = -1;
    // The transaction the rows were read in (0: none): under its write lock nobody else can
    // have changed them, and saves need not compare the file with what was read.
    std::uint64_t mReadInTransaction = 0;

    std::vector<DatasetListener*> mListeners;
    int mSuspended = 0;
    bool mPendingReset = false;
};

// Suspends the views of a dataset for the life of the guard.
class ControlsDisabled {
public:
    explicit ControlsDisabled(Dataset& dataset) : mDataset(dataset) { mDataset.disableControls(); }
    ~ControlsDisabled() { mDataset.enableControls(); }
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

private:
    Dataset& mDataset;
};

} // namespace pelagor::db
