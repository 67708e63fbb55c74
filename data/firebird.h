#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>
#include <stdexcept>

// A thin RAII layer over the Firebird 3 OO API (libfbclient).
//
// A plain file path is opened by the embedded engine; "host:path" goes to a Firebird server. Every
// statement runs in SQL dialect 1 and every value is a bound parameter: SQL text is never built by
// pasting values. Transactions use read committed + record version + no wait, so a row held by
// another transaction fails at once with an error the caller sees (FbError::isRowBusy).

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
} // namespace Firebird

class FbError : public std::runtime_error
{
public:
    FbError(const QString& message, long iscCode, const QString& sqlState);
    QString message() const { return QString::fromUtf8(what()); }
    long iscCode() const { return m_code; }
    QString sqlState() const { return m_sqlState; }
    // A row held by another transaction (deadlock, update conflict, concurrent transaction).
    bool isRowBusy() const;

private:
    long m_code;
    QString m_sqlState;
};

// Login of a connection. Embedded access checks no password (the file's permissions are the access
// control); a server does.
struct FbLogin
{
    QString user;
    QString password;
};

class FbTransaction;

class FbDatabase
{
public:
    FbDatabase();
    ~FbDatabase();
    FbDatabase(const FbDatabase&) = delete;
    FbDatabase& operator=(const FbDatabase&) = delete;

    // True when the path names a server database ("host:path", "host/port:path"). A single letter
    // before the colon is a drive letter, not a host.
    static bool isRemotePath(const QString& path);

    void setPath(const QString& path) { m_path = path; }
    QString path() const { return m_path; }
    void setLogin(const FbLogin& login) { m_login = login; }

    // Throws FbError on failure.
    void connect();
    void create(int pageSize = 8192);
    void disconnect() noexcept;
    bool connected() const { return m_attachment != nullptr; }

    // The database's default transaction; started on connect, ended on disconnect.
    FbTransaction& transaction() { return *m_transaction; }

    Firebird::IAttachment* attachment() const { return m_attachment; }

private:
    void open(bool creating, int pageSize);
    QByteArray connectionParameters(bool creating, int pageSize) const;

    QString m_path;
    FbLogin m_login;
    Firebird::IAttachment* m_attachment = nullptr;
    std::unique_ptr<FbTransaction> m_transaction;
};

class FbTransaction
{
public:
    explicit FbTransaction(FbDatabase& db) : m_db(db) {}
    ~FbTransaction();
    FbTransaction(const FbTransaction&) = delete;
    FbTransaction& operator=(const FbTransaction&) = delete;

    void start();
    bool active() const { return m_tra != nullptr; }
    void commit();           // ends the transaction; start() begins a new one
    void commitRetaining();  // makes the work durable and keeps the transaction open
    void rollback() noexcept;

    // A real commit followed by a new transaction. Commit-retaining keeps one transaction alive,
    // which holds back garbage collection; the data module calls this at quiet moments.
    void restart();

    FbDatabase& database() { return m_db; }
    Firebird::ITransaction* handle();

private:
    FbDatabase& m_db;
    Firebird::ITransaction* m_tra = nullptr;
};

// Description of one column of a result.
struct FbColumn
{
    QString name;   // alias, upper case
    int sqlType = 0;
    int length = 0; // characters for text columns, bytes otherwise
    bool nullable = true;
};

// A prepared statement with named parameters written as ":NAME" in the SQL text.
class FbQuery
{
public:
    // With rawSql the text goes to the server as it is (":NAME" inside procedure bodies of a
    // script is PSQL, not a parameter).
    FbQuery(FbTransaction& tr, const QString& sql, bool rawSql = false);
    ~FbQuery();
    FbQuery(const FbQuery&) = delete;
    FbQuery& operator=(const FbQuery&) = delete;

    QStringList paramNames() const { return m_paramNames; }
    // Binds every parameter of that name. A null QVariant binds NULL.
    void bind(const QString& name, const QVariant& value);
    void bind(int index, const QVariant& value);

    // Runs a statement without a result set (or an EXECUTE PROCEDURE / singleton).
    void execute();
    // Runs a SELECT and fetches every row.
    QVector<QVector<QVariant>> fetchAll();
    // Runs and returns the first column of the first row (null when there is no row).
    QVariant scalar();

    QVector<FbColumn> columns() const { return m_columns; }

private:
    void prepare();

    FbTransaction& m_tr;
    QString m_sql;
    bool m_raw = false;
    QStringList m_paramNames;
    QVector<QVariant> m_values;
    QVector<FbColumn> m_columns;
    Firebird::IStatement* m_stmt = nullptr;
};

// Draws the next value of a generator (increment 1) in the given transaction.
int fbNextGeneratorValue(FbTransaction& tr, const QString& generator);

// Runs a stored procedure with input parameters in order of the given names.
void fbExecuteProcedure(FbTransaction& tr, const QString& procedure,
                        const QVector<QPair<QString, QVariant>>& params);
