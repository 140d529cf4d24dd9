// Datasets: rows in memory with a cursor, their fields, the editing state and the views
// that follow them.
#include "db/DatasetInternal.h"

#include "core/Errors.h"
#include "core/NumberFormat.h"
#include "core/Text.h"
#include "db/Busy.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Statement.h"

#include <algorithm>
#include <cmath>

namespace pelagor::db {

using namespace detail;

namespace detail {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

bool sameValue(const Value& a, const Value& b) {
    if (a.index() != b.index()) return false;
    if (auto* x = std::get_if<double>(&a)) return *x == std::get<double>(b);
    return a == b;
}

std::int64_t integerOf(const Value& v, FieldType fieldType) {
    if (const auto* d = std::get_if<double>(&v); d && fieldType == FieldType::Float)
        return std::get<std::int64_t>(coerce(Value{std::round(*d)}, FieldType::Integer));
    Value whole = coerce(v, FieldType::Integer);
    return db::isNull(whole) ? 0 : std::get<std::int64_t>(whole);
}

} // namespace detail

namespace {

FieldType typeFromDeclared(const std::string& declared, const Value& sample) {
    std::string t = lower(declared);
    if (t.find("bigint") != std::string::npos) return FieldType::LargeInt;
    if (t.find("int") != std::string::npos) return FieldType::Integer;
    if (t.find("real") != std::string::npos || t.find("doub") != std::string::npos ||
        t.find("floa") != std::string::npos || t.find("num") != std::string::npos)
        return FieldType::Float;
    if (t.find("date") != std::string::npos) return FieldType::Date;
    if (!t.empty()) return FieldType::String;
    if (std::holds_alternative<std::int64_t>(sample)) return FieldType::LargeInt;
    if (std::holds_alternative<double>(sample)) return FieldType::Float;
    return FieldType::String;
}

} // namespace

// ---------------------------------------------------------------- FieldRef

const FieldDef& FieldRef::def() const {
    return mDataset->fieldDef(mIndex);
}

Value FieldRef::value() const {
    mDataset->checkActive();
    const auto* row = mDataset->accessRow();
    return row ? mDataset->readField(*row, mIndex) : Value{};
}

bool FieldRef::isNull() const {
    return db::isNull(value());
}

std::int64_t FieldRef::asInteger() const {
    return integerOf(value(), def().type);
}

double FieldRef::asFloat() const {
    Value v = coerce(value(), FieldType::Float);
    return db::isNull(v) ? 0.0 : std::get<double>(v);
}

std::string FieldRef::asString() const {
    return displayText(value());
}

void FieldRef::setValue(const Value& v) const {
    mDataset->writeField(mIndex, v);
}

// ---------------------------------------------------------------- Dataset: setup

Dataset::Dataset(Connection& connection, std::string name)
    : mConnection(connection), mName(std::move(name)) {}

Dataset::~Dataset() {
    mConnection.forgetRollbackHandler(this);
}

void Dataset::setSql(std::vector<std::string> lines) {
    mSql = std::move(lines);
}

void Dataset::setSqlLine(std::size_t index, std::string line) {
    if (index >= mSql.size())
        throw DbError("La consulta de «" + mName + "» no tiene la línea " + std::to_string(index) +
                      ".");
    mSql[index] = std::move(line);
}

void Dataset::addSql(std::string line) {
    mSql.push_back(std::move(line));
}

void Dataset::clearSql() {
    mSql.clear();
}

std::string Dataset::sqlText() const {
    std::string text;
    for (const auto& line : mSql) {
        text += line;
        text += '\n';
    }
    return text;
}

void Dataset::setParam(const std::string& name, Value value) {
    mParams[lower(name)] = std::move(value);
}

Value Dataset::param(const std::string& name) const {
    auto it = mParams.find(lower(name));
    return it == mParams.end() ? Value{} : it->second;
}

void Dataset::addField(FieldDef def) {
    mFieldByName[def.name] = static_cast<int>(mFields.size());
    mLocateNames.clear();
    mFields.push_back(std::move(def));
}

int Dataset::fieldIndex(std::string_view name) const {
    auto it = mFieldByName.find(name);
    return it == mFieldByName.end() ? -1 : it->second;
}

int Dataset::requireField(std::string_view name) const {
    int i = fieldIndex(name);
    if (i < 0) throw DbError("«" + mName + "» no tiene el campo «" + std::string(name) + "».");
    return i;
}

FieldRef Dataset::fieldByName(std::string_view name) {
    return FieldRef(*this, requireField(name));
}

std::vector<Dataset*> Dataset::lookupSources() const {
    std::vector<Dataset*> out;
    for (const auto& f : mFields)
        if (f.kind == FieldKind::Lookup && f.lookupDataset &&
            std::find(out.begin(), out.end(), f.lookupDataset) == out.end())
            out.push_back(f.lookupDataset);
    return out;
}

// ---------------------------------------------------------------- life cycle

void Dataset::open() {
    if (isOpen()) return;
    BusyScope busy;
    mConnection.open();
    fetchRows();
    mState = State::Browse;
    mModified = false;
    rebuildVisible();
    mCur = mVisible.empty() ? -1 : 0;
    mBof = true;
    mEof = mVisible.empty();
    notify([](DatasetListener* l) { l->datasetReset(); });
}

void Dataset::fetchRows() {
    Statement& stmt = statement(sqlText());
    bindParams(stmt);
    mRows.clear();
    dropIndexes();
    // A dataset without declared fields takes its fields from the columns of each opening.
    if (mFields.empty()) mDynamicFields = true;
    const bool dynamic = mDynamicFields;
    bool haveRow = stmt.step();
    const int columns = stmt.columnCount();
    if (dynamic) {
        mFields.clear();
        mLocateNames.clear();
        mFieldByName.clear();
        for (int c = 0; c < columns; ++c) {
            std::string name = stmt.columnName(c);
            if (fieldIndex(name) >= 0) continue;
            FieldDef f;
            f.name = name;
            f.type =
                typeFromDeclared(stmt.columnDeclaredType(c), haveRow ? stmt.column(c) : Value{});
            addField(std::move(f));
        }
    }
    std::vector<int> map(static_cast<std::size_t>(columns), -1);
    std::vector<bool> found(mFields.size(), false);
    for (int c = 0; c < columns; ++c) {
        int f = fieldIndex(stmt.columnName(c));
        if (f >= 0 && mFields[static_cast<std::size_t>(f)].kind == FieldKind::Data &&
            !found[static_cast<std::size_t>(f)]) {
            map[static_cast<std::size_t>(c)] = f;
            found[static_cast<std::size_t>(f)] = true;
        }
    }
    for (std::size_t f = 0; f < mFields.size(); ++f)
        if (mFields[f].isStoredData() && !found[f]) {
            stmt.reset();
            throw DbError("La consulta de «" + mName + "» no devuelve la columna «" +
                          mFields[f].name + "».");
        }
    const std::vector<int> keys = keyFieldIndexes();
    try {
        while (haveRow) {
            auto row = std::make_unique<Row>();
            row->values.resize(mFields.size());
            row->storedKeys.resize(keys.size());
            for (int c = 0; c < columns; ++c) {
                int f = map[static_cast<std::size_t>(c)];
                if (f < 0) continue;
                const Value stored = stmt.column(c);
                if (const auto k = std::find(keys.begin(), keys.end(), f); k != keys.end())
                    row->storedKeys[static_cast<std::size_t>(k - keys.begin())] = stored;
                setFromFile(*row, f, stored);
            }
            mRows.push_back(std::move(row));
            haveRow = stmt.step();
        }
    } catch (...) {
        stmt.reset();
        mRows.clear();
        throw;
    }
    stmt.reset();
    mReadVersion = mConnection.dataVersion();
    mReadChanges = mConnection.totalChanges();
    mReadInTransaction = mConnection.inTransaction() ? mConnection.transactionSerial() : 0;
    if (afterFetch) afterFetch(*this);
}

bool Dataset::mayBeStale() const {
    return mConnection.dataVersion() != mReadVersion || mConnection.totalChanges() != mReadChanges;
}

void Dataset::refreshIfChanged() {
    checkActive();
    if (isEditing() || mayBeStale()) refresh();
}

void Dataset::setFromFile(Row& row, int field, const Value& stored) {
    const auto f = static_cast<std::size_t>(field);
    if (!row.stored.empty())
        std::erase_if(row.stored, [field](const auto& s) { return s.first == field; });
    // The usual case, a value of the field's own kind, needs no conversion.
    const FieldType type = mFields[f].type;
    if (db::isNull(stored) ||
        ((type == FieldType::Integer || type == FieldType::LargeInt) &&
         std::holds_alternative<std::int64_t>(stored)) ||
        (type == FieldType::Float && std::holds_alternative<double>(stored)) ||
        (type == FieldType::String && std::holds_alternative<std::string>(stored))) {
        row.values[f] = stored;
        return;
    }
    try {
        row.values[f] = coerce(stored, mFields[f].type);
    } catch (const ConversionError&) {
        // A value written by another program in another form is kept as it is: it shows as
        // stored, and only a use that needs its kind reports it.
        row.values[f] = stored;
        return;
    }
    // A number kept in a text column (or the reverse) is compared as the file holds it.
    if (std::holds_alternative<std::string>(stored) !=
        std::holds_alternative<std::string>(row.values[f]))
        row.stored.emplace_back(field, stored);
}

void Dataset::refresh() {
    checkActive();
    finishEditing();
    BusyScope busy;
    const std::vector<int> keys = keyFieldIndexes();
    std::vector<Value> currentKey;
    if (const Row* row = currentRowPtr(); row && !keys.empty())
        currentKey = storedKeysOf(*row, keys);
    const int previous = mCur;
    mVisible.clear();
    mCur = -1;
    try {
        fetchRows();
    } catch (...) {
        mRows.clear();
        mBof = mEof = true;
        notify([](DatasetListener* l) { l->datasetReset(); });
        throw;
    }
    rebuildVisible();
    if (!mVisible.empty()) {
        mCur = std::clamp(previous, 0, static_cast<int>(mVisible.size()) - 1);
        if (!currentKey.empty()) {
            try {
                const std::string key = encodeKey(keys, currentKey, true);
                const Index& index = indexFor(keys);
                if (auto it = index.rows.find(key); it != index.rows.end())
                    if (const Row* found = firstShown(it->second)) mCur = found->pos;
            } catch (const ConversionError&) {
            }
        }
    }
    mBof = mCur <= 0;
    mEof = mVisible.empty();
    notify([](DatasetListener* l) { l->datasetReset(); });
}

void Dataset::rereadAfterRollback() {
    if (!isOpen()) return;
    // What the rolled-back saves wrote is gone from the file: a half-made row of the loop is
    // dropped, and the rows are shown as the file holds them.
    if (isEditing()) cancel();
    refresh();
}

void Dataset::close() {
    if (!isOpen()) return;
    // A pending edit is saved (or, untouched, dropped) rather than lost.
    finishEditing();
    mState = State::Inactive;
    mRows.clear();
    mVisible.clear();
    dropIndexes();
    mCur = -1;
    mBof = mEof = true;
    mModified = false;
    notify([](DatasetListener* l) { l->datasetReset(); });
}

void Dataset::checkActive() const {
    if (!isOpen()) throw DbError("«" + mName + "» no está abierto.");
}

void Dataset::finishEditing() {
    if (!isEditing()) return;
    if (mModified)
        post();
    else
        cancel();
}

// ---------------------------------------------------------------- cursor

Dataset::Row* Dataset::currentRowPtr() const {
    if (mCur < 0 || mCur >= static_cast<int>(mVisible.size())) return nullptr;
    return mVisible[static_cast<std::size_t>(mCur)];
}

Dataset::Row* Dataset::accessRow() const {
    if (mInCalc && mCalcRow) return const_cast<Row*>(mCalcRow);
    return currentRowPtr();
}

void Dataset::setCurrent(int row, bool notifyViews) {
    mCur = row;
    if (notifyViews) notify([row](DatasetListener* l) { l->currentRowMoved(row); });
}

void Dataset::first() {
    checkActive();
    finishEditing();
    setCurrent(mVisible.empty() ? -1 : 0);
    mBof = true;
    mEof = mVisible.empty();
}

void Dataset::last() {
    checkActive();
    finishEditing();
    setCurrent(static_cast<int>(mVisible.size()) - 1);
    mBof = mVisible.empty();
    mEof = true;
}

void Dataset::next() {
    checkActive();
    finishEditing();
    if (mCur + 1 < static_cast<int>(mVisible.size())) {
        setCurrent(mCur + 1);
        mBof = false;
        mEof = false;
    } else {
        mEof = true;
    }
}

void Dataset::prior() {
    checkActive();
    finishEditing();
    if (mCur > 0) {
        setCurrent(mCur - 1);
        mBof = false;
        mEof = false;
    } else {
        mBof = true;
    }
}

int Dataset::recNo() const {
    if (mInCalc && mCalcRow) return mCalcRow->pos + 1;
    return mCur + 1;
}

void Dataset::setRecNo(int recNo) {
    checkActive();
    if (mVisible.empty()) return;
    int target = std::clamp(recNo, 1, static_cast<int>(mVisible.size())) - 1;
    if (target == mCur && isEditing()) return;
    finishEditing();
    // Saving may have moved rows (a cancelled new row disappears).
    target = std::clamp(recNo, 1, static_cast<int>(mVisible.size())) - 1;
    setCurrent(target);
    mBof = mEof = false;
}

// ---------------------------------------------------------------- field access

Value Dataset::readField(const Row& row, int field) const {
    const FieldDef& f = mFields[static_cast<std::size_t>(field)];
    switch (f.kind) {
    case FieldKind::Data:
        return row.values[static_cast<std::size_t>(field)];
    case FieldKind::Lookup: {
        if (!f.lookupDataset) return Value{};
        std::vector<Value> keys;
        for (const auto& k : f.keyFields)
            keys.push_back(readField(row, requireField(k)));
        return f.lookupDataset->lookup(f.lookupKeyFields, keys, f.lookupResultField);
    }
    case FieldKind::Calculated: {
        auto& slots = const_cast<Row&>(row).values;
        if (mInCalc && mCalcRow == &row) return slots[static_cast<std::size_t>(field)];
        for (std::size_t i = 0; i < mFields.size(); ++i)
            if (mFields[i].kind == FieldKind::Calculated) slots[i] = Value{};
        if (onCalcFields) {
            // The event reads and writes the row being calculated; restore afterwards.
            struct Restore {
                const Row*& row;
                bool& flag;
                const Row* savedRow;
                bool savedFlag;
                ~Restore() {
                    row = savedRow;
                    flag = savedFlag;
                }
            } restore{mCalcRow, mInCalc, mCalcRow, mInCalc};
            mCalcRow = &row;
            mInCalc = true;
            onCalcFields(const_cast<Dataset&>(*this));
        }
        return slots[static_cast<std::size_t>(field)];
    }
    }
    return Value{};
}

void Dataset::writeField(int field, const Value& v) {
    checkActive();
    const FieldDef& f = mFields[static_cast<std::size_t>(field)];
    if (mInCalc && mCalcRow) {
        if (f.kind != FieldKind::Calculated)
            throw DbError("Al calcular «" + mName + "» solo se pueden escribir campos calculados.");
        const_cast<Row*>(mCalcRow)->values[static_cast<std::size_t>(field)] = coerce(v, f.type);
        return;
    }
    if (f.kind != FieldKind::Data)
        throw DbError("El campo «" + f.name + "» no se puede modificar.");
    if (!isEditing())
        throw DbError("«" + mName + "» no está en edición: no se puede cambiar «" + f.name + "».");
    Value typed = coerce(v, f.type);
    if (auto* s = std::get_if<std::string>(&typed);
        s && f.type == FieldType::String && !f.key && f.width > 0 &&
        utf8Length(*s) > static_cast<std::size_t>(f.width))
        typed = utf8Left(*s, static_cast<std::size_t>(f.width));
    Row* row = currentRowPtr();
    row->values[static_cast<std::size_t>(field)] = std::move(typed);
    mModified = true;
    const int pos = mCur;
    notify([pos](DatasetListener* l) { l->rowChanged(pos); });
}

Value Dataset::value(std::string_view field) const {
    checkActive();
    const int f = requireField(field);
    const Row* row = accessRow();
    return row ? readField(*row, f) : Value{};
}

void Dataset::setValue(std::string_view field, const Value& v) {
    writeField(requireField(field), v);
}

std::int64_t Dataset::asInteger(std::string_view field) const {
    return integerOf(value(field), mFields[static_cast<std::size_t>(requireField(field))].type);
}

double Dataset::asFloat(std::string_view field) const {
    Value v = coerce(value(field), FieldType::Float);
    return db::isNull(v) ? 0.0 : std::get<double>(v);
}

std::string Dataset::asString(std::string_view field) const {
    return displayText(value(field));
}

Value Dataset::valueAt(int row, int field) const {
    if (row < 0 || row >= static_cast<int>(mVisible.size())) return Value{};
    return readField(*mVisible[static_cast<std::size_t>(row)], field);
}

// ---------------------------------------------------------------- editing

void Dataset::insert() {
    checkActive();
    finishEditing();
    beginNewRow(false);
}

void Dataset::append() {
    checkActive();
    finishEditing();
    beginNewRow(true);
}

void Dataset::beginNewRow(bool atEnd) {
    auto row = std::make_unique<Row>();
    row->values.resize(mFields.size());
    Row* raw = row.get();
    std::size_t visiblePos = mVisible.size();
    if (!atEnd && mCur >= 0) {
        visiblePos = static_cast<std::size_t>(mCur);
        Row* before = mVisible[visiblePos];
        auto it = std::find_if(mRows.begin(), mRows.end(),
                               [before](const auto& r) { return r.get() == before; });
        mRows.insert(it, std::move(row));
        mCurBeforeInsert = mCur; // the row that was current comes back to this position
    } else {
        mRows.push_back(std::move(row));
        mCurBeforeInsert = mCur;
    }
    mVisible.insert(mVisible.begin() + static_cast<std::ptrdiff_t>(visiblePos), raw);
    renumberFrom(visiblePos);
    mState = State::Insert;
    mModified = false;
    mBof = mEof = false;
    const int pos = static_cast<int>(visiblePos);
    notify([pos](DatasetListener* l) { l->rowInserted(pos); });
    setCurrent(pos);
    try {
        if (onNewRecord) onNewRecord(*this);
    } catch (...) {
        cancel();
        throw;
    }
    mModified = false;
    notify([](DatasetListener* l) { l->stateChanged(); });
}

void Dataset::edit() {
    checkActive();
    if (isEditing()) return;
    if (mVisible.empty() || !currentRowPtr()) {
        append();
        return;
    }
    mBackup = currentRowPtr()->values;
    mState = State::Edit;
    mModified = false;
    notify([](DatasetListener* l) { l->stateChanged(); });
}

void Dataset::cancel() {
    if (!isEditing()) return;
    const int pos = mCur;
    if (mState == State::Insert) {
        Row* row = currentRowPtr();
        mVisible.erase(mVisible.begin() + pos);
        renumberFrom(static_cast<std::size_t>(pos));
        indexRemove(row);
        mRows.erase(std::find_if(mRows.begin(), mRows.end(),
                                 [row](const auto& r) { return r.get() == row; }));
        mState = State::Browse;
        mModified = false;
        notify([pos](DatasetListener* l) { l->rowRemoved(pos); });
        int back = std::min(mCurBeforeInsert, static_cast<int>(mVisible.size()) - 1);
        setCurrent(mVisible.empty() ? -1 : std::max(back, 0));
        mEof = mVisible.empty();
    } else {
        // Indexes built during the edit hold the edited keys: put the row back under its own.
        Row* row = currentRowPtr();
        indexRemove(row);
        row->values = mBackup;
        indexAdd(row);
        mBackup.clear();
        mState = State::Browse;
        mModified = false;
        notify([pos](DatasetListener* l) { l->rowChanged(pos); });
    }
    notify([](DatasetListener* l) { l->stateChanged(); });
}

// ---------------------------------------------------------------- views
void Dataset::calculatedFieldsChanged(int recNo) {
    if (recNo < 1 || recNo > static_cast<int>(mVisible.size())) return;
    notify([recNo](DatasetListener* l) { l->rowChanged(recNo - 1); });
}

void Dataset::addListener(DatasetListener* listener) {
    if (std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end())
        mListeners.push_back(listener);
}

void Dataset::removeListener(DatasetListener* listener) {
    mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

void Dataset::disableControls() {
    ++mSuspended;
}

void Dataset::enableControls() {
    if (mSuspended == 0) return;
    if (--mSuspended == 0) {
        mPendingReset = false;
        notify([](DatasetListener* l) { l->datasetReset(); });
    }
}

} // namespace pelagor::db
