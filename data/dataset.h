#pragma once

#include "firebird.h"

#include <QAbstractTableModel>
#include <QObject>
#include <QPointer>
#include <functional>

class DatasetModel;

// A small dataset over one SELECT, with the semantics the windows rely on: a current row, browse /
// edit / insert states with an edit buffer, post / cancel / delete, field values by name with NULL,
// event hooks, a key generator, a master dataset whose current row gives a parameter, and write
// statements built from the table's columns. Every row is fetched when the dataset opens (the
// program's tables are small), so no cursor stays open between calls.
//
// With cached updates a post or delete is kept until applyUpdates(); without, it is written at once.
// Neither commits: the owner commits (the data module does it in its after-post handlers).
class Dataset : public QObject
{
    Q_OBJECT
public:
    enum State { Inactive, Browse, Edit, Insert };
    using Hook = std::function<void(Dataset&)>;

    explicit Dataset(const QString& name, QObject* parent = nullptr);
    ~Dataset() override;

    QString name() const { return objectName(); }

    // ---- Set-up --------------------------------------------------------------------------------
    void setTransaction(FbTransaction* tr);
    FbTransaction* transaction() const { return m_tr; }
    void setSql(const QString& sql) { m_sql = sql; }
    QString sql() const { return m_sql; }
    // The table the write statements change and its key columns.
    void setUpdateTable(const QString& table, const QStringList& keyFields);
    void setReadOnly(bool ro) { m_readOnly = ro; }
    void setCachedUpdates(bool on) { m_cached = on; }
    bool cachedUpdates() const { return m_cached; }
    // Draws the key from a generator when a new row is created, if the key is still empty.
    void setGenerator(const QString& field, const QString& generator);
    // Master-detail: parameter `param` takes `masterField` of the master's current row; moving
    // the master to another row reopens this dataset.
    void setMaster(Dataset* master, const QString& param, const QString& masterField);
    void setParam(const QString& name, const QVariant& value);

    // ---- Hooks (called synchronously, in the order the operation goes) --------------------------
    Hook onNewRecord, afterInsert, beforePost, afterPost, afterCancel, afterDelete, afterScroll,
        afterOpen;

    // ---- Opening and moving --------------------------------------------------------------------
    void open();
    void close();
    void refresh(); // reopens and returns to the same key when it is still there
    bool active() const { return m_state != Inactive; }
    State state() const { return m_state; }
    int recordCount() const { return static_cast<int>(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    int recNo() const { return m_cur + 1; } // 1-based; 0 when empty
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    void first();
    void last();
    void next();
    void prior();
    void setRecNo(int recNo);
    bool locate(const QString& field, const QVariant& value);

    // ---- Fields --------------------------------------------------------------------------------
    QStringList fieldNames() const;
    int fieldIndex(const QString& field) const; // -1 when there is no such field
    bool hasField(const QString& field) const { return fieldIndex(field) >= 0; }
    QVariant value(const QString& field) const;
    bool isNull(const QString& field) const { return value(field).isNull(); }
    QString asString(const QString& field) const { return value(field).toString(); }
    int asInteger(const QString& field) const { return value(field).toInt(); }
    // Only in edit or insert state. An empty text is stored as NULL; a text longer than the
    // column is cut to its size.
    void setValue(const QString& field, const QVariant& value);
    QVariant valueAt(int row, int column) const;

    // ---- Editing -------------------------------------------------------------------------------
    void edit();
    void append();
    void insert();
    void post();
    void cancel();
    void remove();
    void applyUpdates();
    bool hasPendingUpdates() const { return !m_pending.isEmpty(); }

    QAbstractItemModel* model();

signals:
    void rowsChanged();     // rows added, removed or reloaded
    void currentChanged();  // the current row moved

private:
    struct Pending
    {
        enum Kind { Insert, Modify, Delete } kind;
        QVector<QVariant> values;
        QVector<QVariant> oldValues;
    };
    const FbColumn& column(const QString& field) const;
    void requireActive() const;
    void requireBrowse();
    void startNew(bool atEnd);
    void write(const Pending& p);
    void setCurrent(int row, bool notify = true);
    void masterMoved();
    QVector<QVariant>& buffer();

    FbTransaction* m_tr = nullptr;
    QString m_sql;
    QString m_updateTable;
    QStringList m_keyFields;
    bool m_readOnly = false;
    bool m_cached = false;
    QString m_genField, m_generator;
    QPointer<Dataset> m_master;
    QString m_masterParam, m_masterField;
    QVariant m_masterKey;
    QVector<QPair<QString, QVariant>> m_params;

    State m_state = Inactive;
    QVector<FbColumn> m_columns;
    QVector<QVector<QVariant>> m_rows;
    int m_cur = -1;
    bool m_eof = true, m_bof = true;
    QVector<QVariant> m_buffer;     // edit buffer in edit/insert state
    int m_insertAt = -1;            // where an inserted row goes
    int m_returnTo = -1;            // row to return to when an insert is cancelled
    QVector<Pending> m_pending;
    DatasetModel* m_model = nullptr;
};

// A read-only table model over a dataset, for lists and grids.
class DatasetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DatasetModel(Dataset* ds);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    Dataset* m_ds;
};
