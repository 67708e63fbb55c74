/*
 * Keeps an in-memory dataset over one SELECT run through FbQuery. open fetches every row into
 * m_rows, and moving only changes an index (m_cur) and the bof/eof flags. Editing copies a row
 * into m_buffer. post checks the NOT NULL columns and turns the buffer into a Pending insert or
 * modify, which is either queued (cached updates) or written at once as a generated INSERT, UPDATE
 * or DELETE; the buffer is then folded back into m_rows. A master dataset's signals reopen this
 * one when the master's key changes, and DatasetModel resets on each rowsChanged. A transaction
 * must be set before open.
 */
#include "dataset.h"

#include <ibase.h>

namespace {

// Every error this file throws goes through here, so each message reads as the dataset's name, a
// colon and the text.
FbError datasetError(const Dataset& ds, const QString& what)
{
    return FbError(QStringLiteral("%1: %2").arg(ds.name(), what), 0, QString());
}

// Only the fixed and variable-length text types get setValue's empty-to-NULL and truncation rules.
bool isText(const FbColumn& c) { return c.sqlType == SQL_TEXT || c.sqlType == SQL_VARYING; }

} // namespace

Dataset::Dataset(const QString& name, QObject* parent) : QObject(parent)
{
    setObjectName(name);
}

Dataset::~Dataset() = default;

// An active dataset is closed first, which discards its rows, edit buffer and pending updates
// before the switch.
void Dataset::setTransaction(FbTransaction* tr)
{
    if (active())
        close();
    m_tr = tr;
}

// Key names are upper-cased to match fieldIndex, which upper-cases its argument before comparing
// it with the column names.
void Dataset::setUpdateTable(const QString& table, const QStringList& keyFields)
{
    m_updateTable = table;
    m_keyFields.clear();
    for (const QString& k : keyFields)
        m_keyFields << k.toUpper();
}

void Dataset::setGenerator(const QString& field, const QString& generator)
{
    m_genField = field.toUpper();
    m_generator = generator;
}

// Removes only the old master's connections into this dataset; both master signals go to
// masterMoved.
void Dataset::setMaster(Dataset* master, const QString& param, const QString& masterField)
{
    if (m_master)
        disconnect(m_master, nullptr, this, nullptr);
    m_master = master;
    m_masterParam = param.toUpper();
    m_masterField = masterField.toUpper();
    if (master) {
        connect(master, &Dataset::currentChanged, this, &Dataset::masterMoved);
        connect(master, &Dataset::rowsChanged, this, &Dataset::masterMoved);
    }
}

// Names are upper-cased, and setting an existing name replaces its value instead of adding a
// second entry.
void Dataset::setParam(const QString& name, const QVariant& value)
{
    const QString key = name.toUpper();
    for (auto& p : m_params) {
        if (p.first == key) {
            p.second = value;
            return;
        }
    }
    m_params.append({key, value});
}

void Dataset::masterMoved()
{
    // Only a move to another master row reopens the detail.
    if (!active() || !m_master)
        return;
    // The key is read only while the master browses; while the master edits or is empty, the key
    // counts as null.
    const QVariant key = m_master->active() && !m_master->isEmpty() && m_master->state() == Browse
                             ? m_master->value(m_masterField)
                             : QVariant();
    // The null test makes a change between null and non-null count as a move, even when the two
    // variants compare equal.
    if (key == m_masterKey && key.isNull() == m_masterKey.isNull())
        return;
    // An unfinished edit in the detail is cancelled, not posted, before the reopen.
    if (m_state == Edit || m_state == Insert)
        cancel();
    open();
}

// ---- Opening and moving ---------------------------------------------------------------------

void Dataset::open()
{
    if (!m_tr)
        throw datasetError(*this, QStringLiteral("sem conexão"));
    FbQuery q(*m_tr, m_sql);
    const QStringList names = q.paramNames();
    // Only parameters the statement declares are bound; the others stay stored for a later
    // statement.
    for (const auto& p : m_params) {
        if (names.contains(p.first))
            q.bind(p.first, p.second);
    }
    if (m_master) {
        // Records the key even when the statement lacks the parameter, so masterMoved always
        // compares against the key of the last open.
        m_masterKey = m_master->active() && !m_master->isEmpty() ? m_master->value(m_masterField)
                                                                  : QVariant();
        if (names.contains(m_masterParam))
            q.bind(m_masterParam, m_masterKey);
    }
    // Rows are fetched into a local before any member changes, so a throwing fetch leaves the
    // previous rows and state as they were.
    auto rows = q.fetchAll();
    m_columns = q.columns();
    m_rows = std::move(rows);
    m_buffer.clear();
    m_state = Browse;
    // An empty result gives m_cur -1, eof true and recNo() 0.
    m_cur = m_rows.isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.isEmpty();
    emit rowsChanged();
    emit currentChanged();
    if (afterOpen)
        afterOpen(*this);
    if (afterScroll)
        afterScroll(*this);
}

void Dataset::close()
{
    if (!active())
        return;
    // Only rowsChanged is emitted here, not currentChanged.
    m_state = Inactive;
    m_rows.clear();
    m_buffer.clear();
    m_pending.clear();
    m_cur = -1;
    m_eof = m_bof = true;
    emit rowsChanged();
}

void Dataset::refresh()
{
    // The key is taken from the key fields of the current row. With no key fields, or no current
    // row, open's first row stays current.
    QVector<QVariant> key;
    if (active() && m_cur >= 0) {
        for (const QString& k : m_keyFields)
            key << value(k);
    }
    open();
    if (key.isEmpty())
        return;
    for (int r = 0; r < m_rows.size(); ++r) {
        bool same = true;
        for (int i = 0; i < m_keyFields.size() && same; ++i)
            same = m_rows[r].value(fieldIndex(m_keyFields[i])) == key[i];
        if (same) {
            setCurrent(r);
            return;
        }
    }
}

void Dataset::requireActive() const
{
    if (!active())
        throw datasetError(*this, QStringLiteral("operação não permitida em um conjunto de dados fechado"));
}

void Dataset::requireBrowse()
{
    // Moving posts any unfinished edit first; if the post throws, the move does not happen.
    requireActive();
    if (m_state == Edit || m_state == Insert)
        post(); // as a data-aware control would: leaving a row posts it
}

void Dataset::setCurrent(int row, bool notify)
{
    m_cur = row;
    if (notify) {
        emit currentChanged();
        if (afterScroll)
            afterScroll(*this);
    }
}

void Dataset::first()
{
    requireBrowse();
    m_bof = true;
    m_eof = m_rows.isEmpty();
    setCurrent(m_rows.isEmpty() ? -1 : 0);
}

void Dataset::last()
{
    requireBrowse();
    m_eof = true;
    m_bof = m_rows.isEmpty();
    setCurrent(static_cast<int>(m_rows.size()) - 1);
}

void Dataset::next()
{
    requireBrowse();
    m_bof = false;
    // At the last row, next sets eof without moving or notifying: with 3 rows and m_cur 2, 3 >= 3
    // sets eof and m_cur stays 2, which ends a while (!eof()) loop.
    if (m_cur + 1 >= m_rows.size()) {
        m_eof = true;
        return;
    }
    m_eof = false;
    setCurrent(m_cur + 1);
}

void Dataset::prior()
{
    requireBrowse();
    m_eof = false;
    // Mirror of next: at the first row, or when empty, only bof is set.
    if (m_cur <= 0) {
        m_bof = true;
        return;
    }
    m_bof = false;
    setCurrent(m_cur - 1);
}

void Dataset::setRecNo(int recNo)
{
    requireBrowse();
    // recNo is 1-based; a value out of range is ignored without error.
    if (recNo < 1 || recNo > m_rows.size())
        return;
    m_eof = m_bof = false;
    setCurrent(recNo - 1);
}

bool Dataset::locate(const QString& field, const QVariant& value)
{
    requireBrowse();
    const int c = fieldIndex(field);
    if (c < 0)
        throw datasetError(*this, QStringLiteral("campo %1 não encontrado").arg(field));
    for (int r = 0; r < m_rows.size(); ++r) {
        const QVariant& v = m_rows[r][c];
        // Compares string forms, so 5 and "5" match; a null on either side never matches. With no
        // match, the current row is unchanged.
        if (!v.isNull() && !value.isNull() && v.toString() == value.toString()) {
            m_eof = m_bof = false;
            setCurrent(r);
            return true;
        }
    }
    return false;
}

// ---- Fields ---------------------------------------------------------------------------------

QStringList Dataset::fieldNames() const
{
    QStringList out;
    for (const FbColumn& c : m_columns)
        out << c.name;
    return out;
}

int Dataset::fieldIndex(const QString& field) const
{
    const QString key = field.toUpper();
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].name == key)
            return i;
    }
    return -1;
}

const FbColumn& Dataset::column(const QString& field) const
{
    const int c = fieldIndex(field);
    if (c < 0)
        throw datasetError(*this, QStringLiteral("campo %1 não encontrado").arg(field));
    return m_columns[c];
}

QVariant Dataset::value(const QString& field) const
{
    // Unknown fields throw here, while fieldIndex alone returns -1.
    const int c = fieldIndex(field);
    if (c < 0)
        throw datasetError(*this, QStringLiteral("campo %1 não encontrado").arg(field));
    // While editing, the buffer is read instead of the stored row, so a setValue is visible before
    // post.
    if (m_state == Edit || m_state == Insert)
        return m_buffer.value(c);
    if (m_cur < 0 || m_cur >= m_rows.size())
        return QVariant();
    return m_rows[m_cur].value(c);
}

QVariant Dataset::valueAt(int row, int column) const
{
    // Always reads stored rows, so the model shows edits only after post.
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_columns.size())
        return QVariant();
    return m_rows[row][column];
}

QVector<QVariant>& Dataset::buffer()
{
    if (m_state != Edit && m_state != Insert)
        throw datasetError(*this, QStringLiteral("o conjunto de dados não está em edição"));
    return m_buffer;
}

void Dataset::setValue(const QString& field, const QVariant& value)
{
    // column() throws for an unknown field before buffer() checks the state.
    const FbColumn& col = column(field);
    QVariant v = value;
    if (isText(col) && !v.isNull()) {
        QString s = v.toString();
        if (s.isEmpty())
            v = QVariant();
        else
            v = col.length > 0 ? s.left(col.length) : s;
    }
    buffer()[fieldIndex(field)] = v;
}

// ---- Editing --------------------------------------------------------------------------------

void Dataset::edit()
{
    // Calling edit while already editing does nothing.
    requireActive();
    if (m_state == Edit || m_state == Insert)
        return;
    if (m_readOnly)
        throw datasetError(*this, QStringLiteral("somente leitura"));
    // Editing an empty dataset starts an append instead, which moves to the insert state.
    if (m_rows.isEmpty()) {
        append();
        return;
    }
    m_buffer = m_rows[m_cur];
    m_state = Edit;
}

void Dataset::append() { startNew(true); }
void Dataset::insert() { startNew(false); }

void Dataset::startNew(bool atEnd)
{
    requireBrowse();
    if (m_readOnly)
        throw datasetError(*this, QStringLiteral("somente leitura"));
    m_returnTo = m_cur;
    // An append goes to the end. An insert goes at the current index: with m_cur 2, the new row
    // takes index 2 on post, and the old row moves to 3.
    m_insertAt = atEnd || m_cur < 0 ? static_cast<int>(m_rows.size()) : m_cur;
    m_buffer = QVector<QVariant>(m_columns.size());
    m_state = Insert;
    // The state is already Insert, so value() reads the fresh buffer; the generator is drawn only
    // when that field exists and is still null.
    if (!m_genField.isEmpty() && hasField(m_genField) && value(m_genField).isNull())
        m_buffer[fieldIndex(m_genField)] = fbNextGeneratorValue(*m_tr, m_generator);
    if (onNewRecord)
        onNewRecord(*this);
    if (afterInsert)
        afterInsert(*this);
}

void Dataset::post()
{
    requireActive();
    if (m_state != Edit && m_state != Insert)
        return;
    if (beforePost)
        beforePost(*this);
    // These checks run after beforePost, so the hook can fill the required fields.
    for (int i = 0; i < m_columns.size(); ++i) {
        if (!m_columns[i].nullable && m_buffer[i].isNull())
            throw datasetError(*this, QStringLiteral("o campo %1 precisa de um valor").arg(m_columns[i].name));
    }
    Pending p;
    p.kind = m_state == Insert ? Pending::Insert : Pending::Modify;
    p.values = m_buffer;
    // oldValues keeps the row as stored, so the WHERE clause uses the key from before the edit.
    if (m_state == Edit)
        p.oldValues = m_rows[m_cur];
    if (m_cached)
        m_pending.append(p);
    else
        write(p); // a failed write leaves the dataset in its editing state
    // The row enters m_rows only after the write or queueing has succeeded.
    if (m_state == Insert) {
        m_rows.insert(m_insertAt, m_buffer);
        m_cur = m_insertAt;
    } else {
        m_rows[m_cur] = m_buffer;
    }
    m_buffer.clear();
    m_state = Browse;
    m_eof = m_bof = false;
    emit rowsChanged();
    emit currentChanged();
    if (afterPost)
        afterPost(*this);
}

void Dataset::cancel()
{
    requireActive();
    if (m_state != Edit && m_state != Insert)
        return;
    const bool wasInsert = m_state == Insert;
    m_buffer.clear();
    m_state = Browse;
    // Only a cancelled insert moves back to the row that was current before it.
    if (wasInsert)
        m_cur = m_returnTo;
    emit currentChanged();
    if (afterCancel)
        afterCancel(*this);
}

void Dataset::remove()
{
    requireActive();
    // In the insert state, delete only drops the new row. In the edit state, the edit is dropped
    // and the stored row is deleted.
    if (m_state == Insert) {
        cancel();
        return;
    }
    if (m_state == Edit)
        cancel();
    if (m_rows.isEmpty() || m_cur < 0)
        throw datasetError(*this, QStringLiteral("não há registro para excluir"));
    if (m_readOnly)
        throw datasetError(*this, QStringLiteral("somente leitura"));
    Pending p{Pending::Delete, {}, m_rows[m_cur]};
    if (m_cached)
        m_pending.append(p);
    else
        write(p);
    m_rows.removeAt(m_cur);
    // Deleting the last row moves to the new last row; deleting the only row leaves m_cur at -1.
    if (m_cur >= m_rows.size())
        m_cur = static_cast<int>(m_rows.size()) - 1;
    m_eof = m_rows.isEmpty();
    emit rowsChanged();
    emit currentChanged();
    if (afterDelete)
        afterDelete(*this);
    if (afterScroll)
        afterScroll(*this);
}

void Dataset::applyUpdates()
{
    while (!m_pending.isEmpty()) {
        write(m_pending.first()); // on failure the change stays pending and the error goes up
        // A change is removed only after its write succeeds, so calling again resumes at the
        // change that failed.
        m_pending.removeFirst();
    }
}

void Dataset::write(const Pending& p)
{
    // Writing needs both the update table and its key fields, whether the change is written at
    // once or from the queue.
    if (m_updateTable.isEmpty() || m_keyFields.isEmpty())
        throw datasetError(*this, QStringLiteral("sem comandos de gravação"));
    // Column names come from the table's own metadata; values are always parameters.
    QString sql;
    QVector<QVariant> args;
    QStringList where;
    for (const QString& k : m_keyFields)
        where << QStringLiteral("%1 = ?").arg(k);
    switch (p.kind) {
    case Pending::Insert: {
        QStringList cols, marks;
        for (int i = 0; i < m_columns.size(); ++i) {
            cols << m_columns[i].name;
            marks << QStringLiteral("?");
            args << p.values[i];
        }
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(m_updateTable, cols.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
        break;
    }
    case Pending::Modify: {
        QStringList sets;
        for (int i = 0; i < m_columns.size(); ++i) {
            sets << QStringLiteral("%1 = ?").arg(m_columns[i].name);
            args << p.values[i];
        }
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                  .arg(m_updateTable, sets.join(QLatin1String(", ")), where.join(QLatin1String(" AND ")));
        break;
    }
    case Pending::Delete:
        sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(m_updateTable, where.join(QLatin1String(" AND ")));
        break;
    }
    // Key values go after the SET values, in placeholder order: "UPDATE T SET A = ?, B = ? WHERE
    // ID = ?" binds values[0], values[1], then the old ID.
    if (p.kind != Pending::Insert) {
        for (const QString& k : m_keyFields)
            args << p.oldValues.value(fieldIndex(k));
    }
    FbQuery q(*m_tr, sql);
    for (int i = 0; i < args.size(); ++i)
        q.bind(i, args[i]);
    q.execute();
}

QAbstractItemModel* Dataset::model()
{
    // Created on first use and parented to the dataset, so it is deleted with the dataset.
    if (!m_model)
        m_model = new DatasetModel(this);
    return m_model;
}

// ---- DatasetModel ---------------------------------------------------------------------------

DatasetModel::DatasetModel(Dataset* ds) : QAbstractTableModel(ds), m_ds(ds)
{
    // Every rowsChanged resets the whole model; currentChanged does not touch it.
    connect(ds, &Dataset::rowsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
}

int DatasetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_ds->recordCount();
}

int DatasetModel::columnCount(const QModelIndex& parent) const
{
    // Builds the list of field names on each call just to count it.
    return parent.isValid() ? 0 : static_cast<int>(m_ds->fieldNames().size());
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const
{
    // Only the display and edit roles carry data, and both come from the stored rows.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    return m_ds->valueAt(index.row(), index.column());
}

QVariant DatasetModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole)
        return m_ds->fieldNames().value(section);
    return QAbstractTableModel::headerData(section, o, role);
}
