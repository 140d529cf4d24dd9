// Writing rows back: the checks before a save, the INSERT, UPDATE and DELETE statements, the
// read-back of values the file fills in, and the key a row is found by.
#include "db/DatasetInternal.h"

#include "core/Errors.h"
#include "core/NumberFormat.h"
#include "core/Text.h"
#include "db/Busy.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Statement.h"

#include <algorithm>
#include <optional>

namespace pelagor::db {

using namespace detail;

// ---------------------------------------------------------------- writing

void Dataset::checkBeforeWrite(const Row& row) const {
    for (std::size_t i = 0; i < mFields.size(); ++i) {
        const FieldDef& f = mFields[i];
        if (!f.isStoredData()) continue;
        const Value& v = row.values[i];
        const auto* s = std::get_if<std::string>(&v);
        if (f.required && !f.autoIncrement && (db::isNull(v) || (s && s->empty()))) {
            const std::string named =
                f.label.empty() ? "«" + f.name + "»" : "«" + f.label + "» (" + f.name + ")";
            throw DbError("El campo " + named + " debe tener un valor.");
        }
        if (f.key && s && f.width > 0 && utf8Length(*s) > static_cast<std::size_t>(f.width))
            throw DbError("El valor «" + *s + "» del campo «" + f.name +
                          "» es demasiado largo: admite " + std::to_string(f.width) +
                          " caracteres como máximo.");
    }
}

void Dataset::post() {
    checkActive();
    if (!isEditing()) return;
    BusyScope busy;
    if (beforePost) beforePost(*this);
    if (!isEditing()) return; // the rule cancelled the edit
    Row* row = currentRowPtr();
    checkBeforeWrite(*row);
    if (mUpdateTable.empty()) throw DbError("«" + mName + "» es de solo lectura.");
    // A save on its own that fails as it commits leaves the row found by the key the file
    // still has.
    std::optional<std::vector<Value>> keysBefore;
    if (!mConnection.inTransaction()) keysBefore = row->storedKeys;
    try {
        // A save on its own is one transaction: the file's identity and the rows the saved
        // one depends on are checked under the same write lock as the save itself.
        std::optional<Transaction> own;
        if (!mConnection.inTransaction()) own.emplace(mConnection);
        // Rows read since nothing else changed stay known to be fresh after this save.
        const bool fresh = mConnection.totalChanges() == mReadChanges;
        if (mState == State::Insert)
            writeInsert(*row);
        else
            writeUpdate(*row, own.has_value());
        if (afterWrite) afterWrite(*this);
        if (fresh) mReadChanges = mConnection.totalChanges();
        if (own)
            own->commit();
        else
            mConnection.onRollback(this, [this] { rereadAfterRollback(); });
    } catch (const DbError& e) {
        if (keysBefore) row->storedKeys = std::move(*keysBefore);
        raiseWriteError(e);
    }
    if (mState == State::Edit) {
        // Re-index only where an indexed value changed.
        for (std::size_t p = 0; p < mIndexes.size(); ++p) {
            bool same = true;
            for (int f : mIndexes[p]->fields)
                same = same && sameValue(row->values[static_cast<std::size_t>(f)],
                                         mBackup[static_cast<std::size_t>(f)]);
            if (same && p < row->indexKeys.size() && !row->indexKeys[p].empty()) continue;
            reindex(p, row);
        }
    } else {
        indexAdd(row);
    }
    mState = State::Browse;
    mBackup.clear();
    mModified = false;
    const int pos = mCur;
    notify([pos](DatasetListener* l) {
        l->rowChanged(pos);
        l->stateChanged();
    });
    if (afterPost) afterPost(*this);
}

void Dataset::raiseWriteError(const std::exception& e) {
    const auto* dbe = dynamic_cast<const DbError*>(&e);
    const int code = dbe ? dbe->code() : 0;
    constexpr int kPrimaryKey = 1555; // SQLITE_CONSTRAINT_PRIMARYKEY
    constexpr int kUnique = 2067;     // SQLITE_CONSTRAINT_UNIQUE
    if ((code == kPrimaryKey || code == kUnique) && duplicateKeyMessage)
        throw DbError(duplicateKeyMessage(*this), code, dbe->detail());
    if (dbe) throw *dbe;
    throw DbError(e.what());
}

namespace {

// Equal as the file compares them: numbers by value, whatever their kind.
bool sameInFile(const Value& a, const Value& b) {
    const auto number = [](const Value& v) -> std::optional<double> {
        if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
        if (const auto* d = std::get_if<double>(&v)) return *d;
        return std::nullopt;
    };
    const auto x = number(a), y = number(b);
    if (x && y) return *x == *y;
    return a == b;
}

std::string fieldLabel(const FieldDef& f) {
    return "«" + (f.label.empty() ? f.name : f.label) + "»";
}

} // namespace

const Value& Dataset::comparedValue(const Row& row, const std::vector<Value>& read,
                                    int field) const {
    for (const auto& s : row.stored)
        if (s.first == field) return s.second;
    return read[static_cast<std::size_t>(field)];
}

bool Dataset::readStoredRow(const Row& row, std::vector<Value>& values, std::vector<Value>& raw) {
    std::string cols;
    std::vector<int> fields;
    for (std::size_t i = 0; i < mFields.size(); ++i) {
        if (!mFields[i].isStoredData()) continue;
        cols += (cols.empty() ? "" : ", ") + mFields[i].name;
        fields.push_back(static_cast<int>(i));
    }
    const std::vector<int> keys = keyFieldIndexes();
    const std::vector<Value> stored = storedKeysOf(row, keys);
    Statement& stmt =
        statement("SELECT " + cols + " FROM " + mUpdateTable + " WHERE " + keyCondition(keys));
    for (std::size_t k = 0; k < stored.size(); ++k)
        stmt.bind(static_cast<int>(k + 1), stored[k]);
    values.assign(mFields.size(), Value{});
    raw.assign(mFields.size(), Value{});
    const bool found = stmt.step();
    if (found)
        for (std::size_t c = 0; c < fields.size(); ++c) {
            const auto f = static_cast<std::size_t>(fields[c]);
            raw[f] = stmt.column(static_cast<int>(c));
            try {
                values[f] = coerce(raw[f], mFields[f].type);
            } catch (const ConversionError&) {
                values[f] = raw[f];
            }
        }
    stmt.reset();
    return found;
}

void Dataset::raiseConflict(Row& row, const std::vector<Value>& file, const std::vector<Value>& raw,
                            bool deleting) {
    std::string now;
    const std::vector<Value> read = deleting ? row.values : mBackup;
    indexRemove(&row);
    for (std::size_t i = 0; i < mFields.size(); ++i) {
        if (!mFields[i].isStoredData()) continue;
        const int f = static_cast<int>(i);
        const bool fileChanged = !sameInFile(raw[i], comparedValue(row, read, f));
        const bool userChanged = !deleting && !sameValue(row.values[i], read[i]);
        if (fileChanged)
            now += (now.empty() ? "" : ", ") + fieldLabel(mFields[i]) + " = " +
                   (db::isNull(file[i]) ? std::string("(vacío)")
                                        : "«" + shortText(displayText(file[i])) + "»");
        Value typed = row.values[i];
        setFromFile(row, f, raw[i]);
        if (!deleting) mBackup[i] = row.values[i];
        // What the user typed stays where the other copy changed nothing.
        if (userChanged && !fileChanged) row.values[i] = std::move(typed);
    }
    indexAdd(&row);
    const int pos = row.pos;
    notify([pos](DatasetListener* l) { l->rowChanged(pos); });
    const std::string what = "Otra copia de Pelagor ha cambiado este registro de «" + mUpdateTable +
                             "» desde que se leyó" +
                             (now.empty() ? std::string(".") : ": ahora tiene " + now + ".");
    if (deleting)
        throw DbError(what + " No se ha borrado: se muestra como está ahora en el archivo; "
                             "bórrelo de nuevo si sigue queriendo hacerlo.");
    throw DbError(what + " No se ha guardado nada: se muestran los valores del archivo y lo que "
                         "usted cambió en los demás campos. Revíselos y vuelva a guardar.");
}

void Dataset::checkParents(const Row& row, const std::vector<int>& fields) {
    for (int f : fields) {
        const FieldDef& def = mFields[static_cast<std::size_t>(f)];
        const Value& v = row.values[static_cast<std::size_t>(f)];
        if (def.parentTable.empty() || db::isNull(v)) continue;
        const std::string key = displayText(v);
        auto& checked = mParentsChecked[f];
        // Within one transaction nobody else can delete the parent: one look is enough.
        if (checked.first == mConnection.transactionSerial() && checked.second == key) continue;
        Statement& stmt =
            statement("SELECT 1 FROM " + def.parentTable + " WHERE " + def.parentColumn + " IS ?");
        stmt.bind(1, v);
        const bool present = stmt.step();
        stmt.reset();
        if (!present)
            throw DbError("No se ha guardado nada: " + fieldLabel(def) + " «" + shortText(key) +
                          "» ya no está en el archivo (otra copia de Pelagor puede haberla "
                          "borrado). Vuelva a abrir la lista para ver lo que hay ahora.");
        checked = {mConnection.transactionSerial(), key};
    }
}

void Dataset::writeInsert(Row& row) {
    // Unset columns take the table's defaults; the statement of each set of written columns is
    // prepared once, so a bulk loop does not build and look up its text row by row.
    std::string written(mFields.size(), '0');
    for (std::size_t i = 0; i < mFields.size(); ++i)
        if (mFields[i].isStoredData() && !db::isNull(row.values[i])) written[i] = '1';
    if (mInsertsGeneration != mConnection.generation()) {
        mInserts.clear();
        mInsertsGeneration = mConnection.generation();
    }
    auto& slot = mInserts[written];
    if (!slot) {
        std::string cols, marks;
        for (std::size_t i = 0; i < mFields.size(); ++i) {
            if (written[i] != '1') continue;
            if (!cols.empty()) {
                cols += ", ";
                marks += ", ";
            }
            cols += mFields[i].name;
            marks += "?";
        }
        const std::string sql =
            cols.empty() ? "INSERT INTO " + mUpdateTable + " DEFAULT VALUES"
                         : "INSERT INTO " + mUpdateTable + " (" + cols + ") VALUES (" + marks + ")";
        slot = std::make_unique<Statement>(mConnection, sql);
        mInsertsGeneration = mConnection.generation();
    }
    std::vector<int> parents;
    for (std::size_t i = 0; i < mFields.size(); ++i)
        if (written[i] == '1' && !mFields[i].parentTable.empty())
            parents.push_back(static_cast<int>(i));
    if (!parents.empty()) checkParents(row, parents);
    Statement& stmt = *slot;
    stmt.reset();
    int n = 1;
    for (std::size_t i = 0; i < mFields.size(); ++i)
        if (written[i] == '1') stmt.bind(n++, row.values[i]);
    stmt.run();
    if (needsReadBack(row)) {
        refreshRow(row, mConnection.lastInsertRowId());
    } else {
        const std::vector<int> keys = keyFieldIndexes();
        row.storedKeys.clear();
        for (int k : keys)
            row.storedKeys.push_back(row.values[static_cast<std::size_t>(k)]);
    }
}

bool Dataset::needsReadBack(const Row& row) {
    if (mFileFills.size() != mFields.size() || mFileFillsGeneration != mConnection.generation()) {
        mFileFills.assign(mFields.size(), false);
        Statement info(mConnection,
                       "SELECT name, dflt_value IS NOT NULL OR (pk > 0 AND lower(type) = "
                       "'integer') FROM pragma_table_info(?)");
        info.bind(1, Value{mUpdateTable});
        while (info.step()) {
            const int f = fieldIndex(displayText(info.column(0)));
            if (f >= 0 && displayText(info.column(1)) == "1")
                mFileFills[static_cast<std::size_t>(f)] = true;
        }
        for (std::size_t i = 0; i < mFields.size(); ++i)
            if (mFields[i].autoIncrement) mFileFills[i] = true;
        mFileFillsGeneration = mConnection.generation();
    }
    for (std::size_t i = 0; i < mFields.size(); ++i)
        if (mFields[i].isStoredData() && mFileFills[i] && db::isNull(row.values[i])) return true;
    return false;
}

void Dataset::refreshRow(Row& row, std::int64_t rowid) {
    std::string cols;
    std::vector<std::size_t> fields;
    for (std::size_t i = 0; i < mFields.size(); ++i) {
        if (!mFields[i].isStoredData()) continue;
        cols += (cols.empty() ? "" : ", ") + mFields[i].name;
        fields.push_back(i);
    }
    const std::vector<int> keys = keyFieldIndexes();
    row.storedKeys.assign(keys.size(), Value{});
    for (std::size_t k = 0; k < keys.size(); ++k)
        row.storedKeys[k] = row.values[static_cast<std::size_t>(keys[k])];
    Statement& stmt = statement("SELECT " + cols + " FROM " + mUpdateTable + " WHERE rowid = ?");
    stmt.bind(1, Value{rowid});
    if (stmt.step())
        for (std::size_t c = 0; c < fields.size(); ++c) {
            Value stored = stmt.column(static_cast<int>(c));
            const int f = static_cast<int>(fields[c]);
            if (const auto k = std::find(keys.begin(), keys.end(), f); k != keys.end())
                row.storedKeys[static_cast<std::size_t>(k - keys.begin())] = stored;
            try {
                row.values[fields[c]] = coerce(stored, mFields[fields[c]].type);
            } catch (const ConversionError&) {
                row.values[fields[c]] = std::move(stored);
            }
        }
    stmt.reset();
}

bool Dataset::fileKeepsKeysUnique() {
    if (mKeysUnique >= 0 && mKeysUniqueGeneration == mConnection.generation())
        return mKeysUnique == 1;
    std::vector<std::string> primary;
    {
        Statement info(mConnection, "SELECT name FROM pragma_table_info(?) WHERE pk > 0");
        info.bind(1, Value{mUpdateTable});
        while (info.step())
            primary.push_back(lower(displayText(info.column(0))));
    }
    std::vector<std::string> keys;
    for (int k : keyFieldIndexes())
        keys.push_back(lower(mFields[static_cast<std::size_t>(k)].name));
    std::sort(primary.begin(), primary.end());
    std::sort(keys.begin(), keys.end());
    mKeysUnique = !keys.empty() && keys == primary ? 1 : 0;
    mKeysUniqueGeneration = mConnection.generation();
    return mKeysUnique == 1;
}

std::vector<int> Dataset::keyFieldIndexes() const {
    std::vector<int> keys;
    for (std::size_t i = 0; i < mFields.size(); ++i)
        if (mFields[i].isStoredData() && mFields[i].key) keys.push_back(static_cast<int>(i));
    return keys;
}

std::string Dataset::keyCondition(const std::vector<int>& keys) const {
    if (keys.empty())
        throw DbError("«" + mName + "» no tiene campos clave: no se puede guardar ni borrar.");
    std::string where;
    for (int k : keys)
        where +=
            (where.empty() ? "" : " AND ") + mFields[static_cast<std::size_t>(k)].name + " IS ?";
    return where;
}

std::vector<Value> Dataset::storedKeysOf(const Row& row, const std::vector<int>& keys) const {
    if (row.storedKeys.size() == keys.size()) return row.storedKeys;
    std::vector<Value> out; // a row never read from the file: its own values
    for (int k : keys)
        out.push_back(row.values[static_cast<std::size_t>(k)]);
    return out;
}

void Dataset::writeUpdate(Row& row, bool readBack) {
    std::string changedColumns(mFields.size(), '0');
    std::vector<int> changed;
    std::vector<int> parents;
    for (std::size_t i = 0; i < mFields.size(); ++i) {
        if (!mFields[i].isStoredData()) continue;
        if (!sameValue(row.values[i], mBackup[i])) {
            changedColumns[i] = '1';
            changed.push_back(static_cast<int>(i));
            if (!mFields[i].parentTable.empty()) parents.push_back(static_cast<int>(i));
        }
    }
    if (changed.empty()) return;
    const std::vector<int> keys = keyFieldIndexes();
    const std::vector<Value> stored = storedKeysOf(row, keys);
    // The change must reach exactly one row; anything else is undone. A file whose primary
    // key is the dataset's key needs no guard for that.
    std::optional<Transaction> tx;
    if (!fileKeepsKeysUnique()) tx.emplace(mConnection);
    if (!parents.empty()) checkParents(row, parents);
    // The statement of each set of changed columns is prepared once. Only the columns the user
    // changed are written, and only while the file still holds in them what was read: a change
    // another copy of the program made in between is never overwritten unseen.
    if (mInsertsGeneration != mConnection.generation()) {
        mInserts.clear();
        mInsertsGeneration = mConnection.generation();
    }
    const bool guarded = !(mConnection.inTransaction() && mReadInTransaction != 0 &&
                           mReadInTransaction == mConnection.transactionSerial());
    auto& slot = mInserts[(guarded ? "U" : "V") + changedColumns];
    if (!slot) {
        std::string sets, guards;
        for (int i : changed) {
            const FieldDef& f = mFields[static_cast<std::size_t>(i)];
            sets += (sets.empty() ? "" : ", ") + f.name + " = ?";
            if (!f.key && guarded) guards += " AND " + f.name + " IS ?";
        }
        slot =
            std::make_unique<Statement>(mConnection, "UPDATE " + mUpdateTable + " SET " + sets +
                                                         " WHERE " + keyCondition(keys) + guards);
        mInsertsGeneration = mConnection.generation();
    }
    Statement& stmt = *slot;
    stmt.reset();
    int n = 1;
    for (int i : changed)
        stmt.bind(n++, row.values[static_cast<std::size_t>(i)]);
    for (const auto& v : stored)
        stmt.bind(n++, v);
    if (guarded)
        for (int i : changed)
            if (!mFields[static_cast<std::size_t>(i)].key)
                stmt.bind(n++, comparedValue(row, mBackup, i));
    stmt.run();
    const auto count = mConnection.changes();
    if (count == 0) {
        std::vector<Value> file, raw;
        if (readStoredRow(row, file, raw)) raiseConflict(row, file, raw, false);
        throw DbError(
            "No se ha encontrado en la base de datos el registro que se quería guardar en «" +
            mUpdateTable +
            "»: otra copia de Pelagor puede haberlo borrado. No se ha guardado nada; vuelva a "
            "abrir la lista.");
    }
    if (count > 1)
        throw DbError("El registro que se quería guardar en «" + mUpdateTable +
                      "» comparte su clave con otros " + std::to_string(count - 1) +
                      " registros del archivo: no se ha modificado nada.");
    if (tx) tx->commit();
    std::vector<Value> now = stored;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const auto i = static_cast<std::size_t>(keys[k]);
        if (!sameValue(row.values[i], mBackup[i])) now[k] = row.values[i];
    }
    row.storedKeys = std::move(now);
    std::erase_if(row.stored, [&changedColumns](const auto& s) {
        return changedColumns[static_cast<std::size_t>(s.first)] == '1';
    });
    if (readBack) {
        // A save of its own shows the row as the file now holds it, with what another copy
        // changed in the other columns.
        std::vector<Value> file, raw;
        if (readStoredRow(row, file, raw))
            for (std::size_t i = 0; i < mFields.size(); ++i)
                if (mFields[i].isStoredData()) setFromFile(row, static_cast<int>(i), raw[i]);
    }
}

void Dataset::remove() {
    checkActive();
    if (mState == State::Insert) {
        cancel();
        return;
    }
    if (mState == State::Edit) cancel();
    Row* row = currentRowPtr();
    if (!row) throw DbError("No hay ningún registro que borrar en «" + mName + "».");
    if (mUpdateTable.empty()) throw DbError("«" + mName + "» es de solo lectura.");
    BusyScope busy;
    {
        // The rule's own deletions and the row itself go together or not at all.
        const std::vector<int> keyFields = keyFieldIndexes();
        std::string where = keyCondition(keyFields);
        const std::vector<Value> keys = storedKeysOf(*row, keyFields);
        // Only a row that still holds what this copy shows is deleted.
        std::vector<int> guarded;
        for (std::size_t i = 0; i < mFields.size(); ++i)
            if (mFields[i].isStoredData() && !mFields[i].key) {
                where += " AND " + mFields[i].name + " IS ?";
                guarded.push_back(static_cast<int>(i));
            }
        Transaction tx(mConnection);
        const bool fresh = mConnection.totalChanges() == mReadChanges;
        if (beforeDelete) beforeDelete(*this);
        Statement& stmt = statement("DELETE FROM " + mUpdateTable + " WHERE " + where);
        int n = 1;
        for (const auto& k : keys)
            stmt.bind(n++, k);
        for (int f : guarded)
            stmt.bind(n++, comparedValue(*row, row->values, f));
        stmt.run();
        const auto changed = mConnection.changes();
        if (changed == 0) {
            std::vector<Value> file, raw;
            if (readStoredRow(*row, file, raw)) raiseConflict(*row, file, raw, true);
        }
        if (changed != 1)
            throw DbError(changed == 0
                              ? "No se ha encontrado en la base de datos el registro que se "
                                "quería borrar de «" +
                                    mUpdateTable + "»: puede que ya se haya borrado."
                              : "El registro que se quería borrar de «" + mUpdateTable +
                                    "» comparte su clave con otros " + std::to_string(changed - 1) +
                                    " registros del archivo: no se ha borrado nada.");
        tx.commit();
        if (fresh) mReadChanges = mConnection.totalChanges();
    }
    const int pos = row->pos;
    indexRemove(row);
    if (pos >= 0) {
        mVisible.erase(mVisible.begin() + pos);
        renumberFrom(static_cast<std::size_t>(pos));
    }
    mRows.erase(
        std::find_if(mRows.begin(), mRows.end(), [row](const auto& r) { return r.get() == row; }));
    notify([pos](DatasetListener* l) { l->rowRemoved(pos); });
    setCurrent(mVisible.empty() ? -1 : std::min(pos, static_cast<int>(mVisible.size()) - 1));
    mBof = false;
    mEof = mVisible.empty();
}

Value Dataset::previousValue(std::string_view field) const {
    const int f = requireField(field);
    if (mState != State::Edit || mBackup.size() != mFields.size()) return Value{};
    return mBackup[static_cast<std::size_t>(f)];
}

} // namespace pelagor::db
