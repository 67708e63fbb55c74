/*
 * Wraps the Firebird object interface in three classes that the datasets build on. FbDatabase owns
 * one attachment and exactly one FbTransaction; connect attaches and then starts that transaction,
 * and disconnect rolls it back before detaching. FbQuery prepares its statement as soon as it is
 * constructed, so the database must already be connected. Named ":NAME" placeholders are rewritten
 * to "?", every bound value is sent as UTF-8 text, and result rows are read into QVariant vectors.
 * Every API call reports through a Status object, and any error it records is rethrown as FbError
 * carrying the message, the first ISC code and the SQLSTATE.
 */
#include "firebird.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <cstring>
#include <firebird/Interface.h>
#include <ibase.h>

using namespace Firebird;

namespace {

// The same dialect is used for the attachment, for a newly created database and for each prepare.
constexpr unsigned Dialect = 1;
// The character set id compared against column metadata in prepare and set on every input
// parameter.
constexpr unsigned CharsetUtf8 = 4;

IMaster* master() { return fb_get_master_interface(); }

// Turns a Firebird status into our exception: the formatted message, the first ISC code and the
// SQLSTATE.
[[noreturn]] void raise(IStatus* status)
{
    // The buffer is zeroed and one byte is held back, so the formatted message always ends in a
    // terminator.
    char buf[1024] = {};
    master()->getUtilInterface()->formatStatus(buf, sizeof buf - 1, status);
    long code = 0;
    // A code is taken only when the vector starts with isc_arg_gds, the code follows it in the
    // next slot; otherwise it stays 0.
    const intptr_t* v = status->getErrors();
    if (v && v[0] == isc_arg_gds)
        code = static_cast<long>(v[1]);
    QString sqlState;
    // Five SQLSTATE characters plus a terminator; strnlen caps the copy at 5 even if no terminator
    // was written.
    char state[6] = {};
    fb_sqlstate(state, v);
    sqlState = QString::fromLatin1(state, static_cast<int>(strnlen(state, 5)));
    throw FbError(QString::fromUtf8(buf), code, sqlState);
}

// A status wrapper that throws FbError instead of Firebird's own exception type.
class Status
{
public:
    // operator& is overloaded, so each "&st" handed to an API call passes the throwing-free
    // CheckStatusWrapper rather than the Status object; the status is disposed when the object
    // leaves scope.
    Status() : m_status(master()->getStatus()), m_wrapper(m_status) {}
    ~Status() { m_status->dispose(); }
    CheckStatusWrapper* operator&() { return &m_wrapper; }
    bool failed() { return (m_wrapper.getState() & IStatus::STATE_ERRORS) != 0; }
    void check()
    {
        if (failed())
            raise(m_status);
    }

private:
    IStatus* m_status;
    CheckStatusWrapper m_wrapper;
};

bool isIdentifier(const QString& s)
{
    // Guards names spliced into SQL text: a letter, then up to 62 letters, digits, "_" or "$". For
    // example, "GEN_VAVIZIDEZ" passes and "A B" fails.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,62}$"));
    return re.match(s).hasMatch();
}

// Replaces ":NAME" placeholders (outside quotes and comments) by "?" and collects the names.
QString parseParams(const QString& sql, QStringList& names)
{
    // Example: "WHERE A = :pbo AND B = 'x:y' AND C = ?" becomes "WHERE A = ? AND B = 'x:y' AND C =
    // ?" with names ["PBO", ""]. The names stay in placeholder order, and repeats are kept.
    QString out;
    out.reserve(sql.size());
    QChar quote;
    for (int i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        // Inside a quote every character is copied until the same quote character comes back; a
        // doubled '' closes and reopens at once, so it still reads as text.
        if (!quote.isNull()) {
            out += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
            continue;
        }
        if (c == QLatin1Char('?')) {
            names << QString(); // a positional parameter, bound by index
            out += c;
            continue;
        }
        // Only a colon followed by a letter or "_" starts a name, so "::" or ":1" are copied
        // literally.
        if (c == QLatin1Char(':') && i + 1 < sql.size() &&
            (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))) {
            int j = i + 1;
            while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_')))
                ++j;
            names << sql.mid(i + 1, j - i - 1).toUpper();
            out += QLatin1Char('?');
            // j points past the name, and the loop's ++i resumes exactly there.
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

QVariant readValue(IMessageMetadata* meta, unsigned i, const unsigned char* buf, Status& st)
{
    // Clearing the low bit, which marks a nullable type, lets nullable and non-nullable columns
    // share each case.
    const unsigned type = meta->getType(&st, i) & ~1u;
    const unsigned off = meta->getOffset(&st, i);
    const unsigned nullOff = meta->getNullOffset(&st, i);
    const int scale = meta->getScale(&st, i);
    st.check();
    // A nonzero null indicator means SQL NULL, whatever the data bytes hold.
    if (*reinterpret_cast<const short*>(buf + nullOff))
        return QVariant();
    const unsigned char* p = buf + off;
    // A negative scale divides by ten once per step. For example, 12345 at scale -2 gives the
    // double 123.45.
    auto scaled = [scale](qint64 v) -> QVariant {
        if (scale == 0)
            return QVariant(v);
        double d = static_cast<double>(v);
        for (int k = 0; k < -scale; ++k)
            d /= 10.0;
        return QVariant(d);
    };
    switch (type) {
    case SQL_TEXT: {
        const unsigned len = meta->getLength(&st, i);
        // The length is in bytes; all trailing spaces are stripped, including any the stored value
        // really had.
        QString s = QString::fromUtf8(reinterpret_cast<const char*>(p), static_cast<int>(len));
        while (s.endsWith(QLatin1Char(' ')))
            s.chop(1); // CHAR columns come padded
        return s;
    }
    case SQL_VARYING: {
        // A VARYING value is a two-byte byte count followed by that many bytes.
        const auto len = *reinterpret_cast<const unsigned short*>(p);
        return QString::fromUtf8(reinterpret_cast<const char*>(p + 2), len);
    }
    case SQL_SHORT: {
        qint16 v;
        std::memcpy(&v, p, sizeof v);
        return scale ? scaled(v) : QVariant(static_cast<int>(v));
    }
    case SQL_LONG: {
        qint32 v;
        std::memcpy(&v, p, sizeof v);
        return scale ? scaled(v) : QVariant(static_cast<int>(v));
    }
    case SQL_INT64: {
        qint64 v;
        std::memcpy(&v, p, sizeof v);
        // INT64 always goes through scaled, so at scale 0 it comes back as a qint64 rather than an
        // int.
        return scaled(v);
    }
    case SQL_FLOAT: {
        float v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<double>(v);
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, p, sizeof ts);
        unsigned y, m, d, h, mi, s, frac;
        IUtil* util = master()->getUtilInterface();
        util->decodeDate(ts.timestamp_date, &y, &m, &d);
        util->decodeTime(ts.timestamp_time, &h, &mi, &s, &frac);
        // The fraction is in ten-thousandths of a second, so /10 gives milliseconds. For example,
        // 12345 becomes 1234 ms.
        return QDateTime(QDate(y, m, d), QTime(h, mi, s, frac / 10));
    }
    case SQL_TYPE_DATE: {
        ISC_DATE dt;
        std::memcpy(&dt, p, sizeof dt);
        unsigned y, m, d;
        master()->getUtilInterface()->decodeDate(dt, &y, &m, &d);
        return QDate(y, m, d);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, p, sizeof t);
        unsigned h, mi, s, frac;
        master()->getUtilInterface()->decodeTime(t, &h, &mi, &s, &frac);
        return QTime(h, mi, s, frac / 10);
    }
    case SQL_BOOLEAN:
        return QVariant(*p != 0);
    default:
        return QVariant(); // blobs and arrays are not used by the program
    }
}

// Produces the text the server converts to the parameter's column type. Dates use ISO forms,
// doubles use 17 significant digits so they round-trip, and booleans become "1" or "0"; NULL is
// flagged separately in buildInput.
QByteArray valueText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toUtf8();
    case QMetaType::Bool:
        return v.toBool() ? "1" : "0";
    case QMetaType::Double:
        return QByteArray::number(v.toDouble(), 'g', 17);
    default:
        return v.toString().toUtf8();
    }
}

} // namespace

// ---- FbError ----------------------------------------------------------------------------------

FbError::FbError(const QString& message, long iscCode, const QString& sqlState)
    : std::runtime_error(message.toStdString()), m_code(iscCode), m_sqlState(sqlState)
{
}

bool FbError::isRowBusy() const
{
    // Lock and update conflicts plus the serialization SQLSTATE; with the no-wait transactions
    // below these arrive at once instead of blocking.
    return m_code == isc_deadlock || m_code == isc_update_conflict ||
           m_code == isc_concurrent_transaction || m_sqlState == QLatin1String("40001");
}

// ---- FbDatabase -------------------------------------------------------------------------------

FbDatabase::FbDatabase() : m_transaction(std::make_unique<FbTransaction>(*this)) {}

// Disconnecting also rolls back any work the transaction has not committed.
FbDatabase::~FbDatabase() { disconnect(); }

bool FbDatabase::isRemotePath(const QString& path)
{
    // Examples: "C:/x.fdb" has its colon at 1 and is local; "srv:/data/x.fdb" and
    // "localhost:C:\x.fdb" are remote; "/home/a:b" is local because the part before the colon
    // starts with "/".
    const int colon = path.indexOf(QLatin1Char(':'));
    if (colon <= 1)
        return false; // no colon, or a drive letter
    const QString host = path.left(colon);
    return !host.contains(QLatin1Char('\\')) && !host.startsWith(QLatin1Char('/')) &&
           !host.contains(QLatin1String("/."));
}

QByteArray FbDatabase::connectionParameters(bool creating, int pageSize) const
{
    Status st;
    IXpbBuilder* dpb = master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    st.check();
    // The provider is chosen per connection: without it a plain path that the embedded engine
    // cannot open silently falls back to a local server over TCP.
    dpb->insertString(&st, isc_dpb_config,
                      isRemotePath(m_path) ? "Providers=Remote" : "Providers=Engine12");
    dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
    dpb->insertInt(&st, isc_dpb_sql_dialect, Dialect);
    // An empty user or password is left out of the parameter block entirely.
    if (!m_login.user.isEmpty())
        dpb->insertString(&st, isc_dpb_user_name, m_login.user.toUtf8().constData());
    if (!m_login.password.isEmpty())
        dpb->insertString(&st, isc_dpb_password, m_login.password.toUtf8().constData());
    // These items only take effect when a new database file is created.
    if (creating) {
        dpb->insertInt(&st, isc_dpb_set_db_sql_dialect, Dialect);
        dpb->insertString(&st, isc_dpb_set_db_charset, "UTF8");
        dpb->insertInt(&st, isc_dpb_page_size, pageSize);
        dpb->insertInt(&st, isc_dpb_force_write, 1);
    }
    st.check();
    // The bytes are copied out before dispose, because the buffer belongs to the builder.
    QByteArray out(reinterpret_cast<const char*>(dpb->getBuffer(&st)),
                   static_cast<int>(dpb->getBufferLength(&st)));
    dpb->dispose();
    st.check();
    return out;
}

void FbDatabase::connect() { open(false, 0); }

void FbDatabase::create(int pageSize) { open(true, pageSize); }

void FbDatabase::open(bool creating, int pageSize)
{
    // Reopening first drops any existing attachment, rolling back its uncommitted work.
    disconnect();
    const QByteArray dpb = connectionParameters(creating, pageSize);
    const QByteArray path = m_path.toUtf8();
    const auto* buf = reinterpret_cast<const unsigned char*>(dpb.constData());
    const auto len = static_cast<unsigned>(dpb.size());
    Status st;
    IProvider* prov = master()->getDispatcher();
    IAttachment* att = creating ? prov->createDatabase(&st, path.constData(), len, buf)
                                : prov->attachDatabase(&st, path.constData(), len, buf);
    // Only the provider reference is released here; the attachment keeps its own.
    prov->release();
    st.check();
    // The attachment is stored before start, because start reads it back through m_db; if start
    // fails, disconnect detaches again so the object is left unconnected.
    m_attachment = att;
    try {
        m_transaction->start();
    } catch (...) {
        disconnect();
        throw;
    }
}

void FbDatabase::disconnect() noexcept
{
    if (!m_attachment)
        return;
    // The transaction must end before the attachment is detached.
    m_transaction->rollback();
    Status st;
    m_attachment->detach(&st);
    // If detach fails, release drops the reference anyway, so m_attachment is always cleared.
    if (st.failed()) {
        // A broken connection cannot be detached cleanly; drop it.
        m_attachment->release();
    }
    m_attachment = nullptr;
}

// ---- FbTransaction ----------------------------------------------------------------------------

FbTransaction::~FbTransaction() { rollback(); }

void FbTransaction::start()
{
    // Calling start again while a transaction is active does nothing.
    if (m_tra)
        return;
    if (!m_db.attachment())
        throw FbError(QStringLiteral("Banco de dados não conectado"), 0, QString());
    // Read-write, read committed with record versions, no wait: a conflicting update fails
    // immediately with an error that isRowBusy recognizes.
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                        isc_tpb_rec_version, isc_tpb_nowait};
    Status st;
    ITransaction* t = m_db.attachment()->startTransaction(&st, sizeof tpb, tpb);
    st.check();
    m_tra = t;
}

ITransaction* FbTransaction::handle()
{
    // Starting lazily means that after commit() the next statement on this transaction opens a
    // fresh one.
    if (!m_tra)
        start();
    return m_tra;
}

void FbTransaction::commit()
{
    if (!m_tra)
        return;
    Status st;
    m_tra->commit(&st);
    st.check();
    m_tra = nullptr;
}

void FbTransaction::commitRetaining()
{
    if (!m_tra)
        return;
    Status st;
    // Unlike commit, the same handle and context stay in use, so open datasets keep working.
    m_tra->commitRetaining(&st);
    st.check();
}

// A real commit followed by a new transaction; the data module's quiet-commit timer uses this so
// old record versions can be collected.
void FbTransaction::restart()
{
    commit();
    start();
}

void FbTransaction::rollback() noexcept
{
    if (!m_tra)
        return;
    Status st;
    m_tra->rollback(&st);
    // If rollback fails, the handle is released and forgotten anyway.
    if (st.failed())
        m_tra->release();
    m_tra = nullptr;
}

// ---- FbQuery ----------------------------------------------------------------------------------

FbQuery::FbQuery(FbTransaction& tr, const QString& sql, bool rawSql) : m_tr(tr), m_sql(sql), m_raw(rawSql)
{
    // Preparing in the constructor means a bad statement or a missing connection throws when the
    // query is built.
    prepare();
}

FbQuery::~FbQuery()
{
    if (m_stmt) {
        Status st;
        // If freeing the statement fails, the reference is still released.
        m_stmt->free(&st);
        if (st.failed())
            m_stmt->release();
    }
}

void FbQuery::prepare()
{
    // With rawSql the text is sent unchanged and no names are collected, so m_values stays empty
    // and every parameter the statement declares is sent as NULL.
    const QString plain = m_raw ? m_sql : parseParams(m_sql, m_paramNames);
    m_values.resize(m_paramNames.size());
    Status st;
    IAttachment* att = m_tr.database().attachment();
    if (!att)
        throw FbError(QStringLiteral("Banco de dados não conectado"), 0, QString());
    // Preparing uses the transaction handle, which starts the transaction if none is active.
    m_stmt = att->prepare(&st, m_tr.handle(), 0, plain.toUtf8().constData(), Dialect,
                          IStatement::PREPARE_PREFETCH_METADATA);
    st.check();
    IMessageMetadata* out = m_stmt->getOutputMetadata(&st);
    st.check();
    const unsigned n = out->getCount(&st);
    for (unsigned i = 0; i < n; ++i) {
        FbColumn c;
        c.name = QString::fromUtf8(out->getAlias(&st, i)).toUpper();
        c.sqlType = static_cast<int>(out->getType(&st, i) & ~1u);
        c.length = static_cast<int>(out->getLength(&st, i));
        // UTF-8 columns report their length in bytes, at four per character. For example, a
        // VARCHAR(70) reports 280, which becomes 70.
        if ((c.sqlType == SQL_TEXT || c.sqlType == SQL_VARYING) && out->getCharSet(&st, i) == CharsetUtf8)
            c.length /= 4;
        c.nullable = out->isNullable(&st, i);
        m_columns << c;
    }
    out->release();
    st.check();
}

void FbQuery::bind(const QString& name, const QVariant& value)
{
    const QString key = name.toUpper();
    bool found = false;
    // There is no break, so every occurrence of a repeated name, as in ":A ... :A", receives the
    // value.
    for (int i = 0; i < m_paramNames.size(); ++i) {
        if (m_paramNames[i] == key) {
            m_values[i] = value;
            found = true;
        }
    }
    if (!found)
        throw FbError(QStringLiteral("Parâmetro inexistente: %1").arg(name), 0, QString());
}

// The index counts both kinds of placeholder in their order of appearance.
void FbQuery::bind(int index, const QVariant& value)
{
    if (index < 0 || index >= m_values.size())
        throw FbError(QStringLiteral("Parâmetro inexistente: %1").arg(index), 0, QString());
    m_values[index] = value;
}

namespace {

// The input message: every parameter travels as UTF-8 text and the server converts it to the
// column's type, so a value of the wrong kind fails with the server's own conversion error.
struct InputMessage
{
    IMessageMetadata* meta = nullptr;
    QByteArray buffer;
    ~InputMessage()
    {
        if (meta)
            meta->release();
    }
};

// When n is 0, the described metadata is used as is and the buffer stays empty, so callers pass
// nullptr for it.
void buildInput(IStatement* stmt, const QVector<QVariant>& values, InputMessage& msg)
{
    Status st;
    IMessageMetadata* described = stmt->getInputMetadata(&st);
    st.check();
    const unsigned n = described->getCount(&st);
    if (n == 0) {
        msg.meta = described;
        return;
    }
    // The texts are computed first, so each field can be sized to its own value.
    QVector<QByteArray> texts(static_cast<int>(n));
    for (unsigned i = 0; i < n; ++i)
        texts[i] = valueText(values.value(static_cast<int>(i)));
    IMetadataBuilder* b = described->getBuilder(&st);
    // The builder holds what it needs, so the described metadata can be released at once.
    described->release();
    st.check();
    for (unsigned i = 0; i < n; ++i) {
        // VARYING plus one is the nullable variant; the length is at least one byte, even for an
        // empty string or a NULL.
        b->setType(&st, i, SQL_VARYING + 1);
        b->setLength(&st, i, static_cast<unsigned>(std::max<qsizetype>(texts[i].size(), 1)));
        b->setCharSet(&st, i, CharsetUtf8);
        b->setScale(&st, i, 0);
    }
    msg.meta = b->getMetadata(&st);
    b->release();
    st.check();
    msg.buffer.fill(0, static_cast<int>(msg.meta->getMessageLength(&st)));
    unsigned char* buf = reinterpret_cast<unsigned char*>(msg.buffer.data());
    for (unsigned i = 0; i < n; ++i) {
        const unsigned off = msg.meta->getOffset(&st, i);
        const unsigned nullOff = msg.meta->getNullOffset(&st, i);
        const bool isNull = values.value(static_cast<int>(i)).isNull();
        *reinterpret_cast<short*>(buf + nullOff) = isNull ? -1 : 0;
        if (!isNull) {
            const auto len = static_cast<unsigned short>(texts[i].size());
            std::memcpy(buf + off, &len, 2);
            std::memcpy(buf + off + 2, texts[i].constData(), len);
        }
    }
    st.check();
}

} // namespace

void FbQuery::execute()
{
    InputMessage in;
    buildInput(m_stmt, m_values, in);
    Status st;
    IMessageMetadata* out = m_stmt->getOutputMetadata(&st);
    st.check();
    QByteArray outBuf(static_cast<int>(out->getMessageLength(&st)), 0);
    const unsigned type = m_stmt->getType(&st);
    st.check();
    // A SELECT is run through fetchAll and its rows are discarded.
    if (type == isc_info_sql_stmt_select) {
        out->release();
        fetchAll();
        return;
    }
    m_stmt->execute(&st, m_tr.handle(), in.meta,
                    in.buffer.isEmpty() ? nullptr : in.buffer.data(), out,
                    outBuf.isEmpty() ? nullptr : outBuf.data());
    out->release();
    st.check();
}

QVector<QVector<QVariant>> FbQuery::fetchAll()
{
    InputMessage in;
    buildInput(m_stmt, m_values, in);
    Status st;
    IMessageMetadata* out = m_stmt->getOutputMetadata(&st);
    st.check();
    QByteArray outBuf(static_cast<int>(out->getMessageLength(&st)), 0);
    QVector<QVector<QVariant>> rows;
    const unsigned type = m_stmt->getType(&st);
    // For a non-SELECT statement such as EXECUTE PROCEDURE, at most one output row is read, and
    // only if the statement has output columns.
    if (type != isc_info_sql_stmt_select) {
        // EXECUTE PROCEDURE with outputs gives a single row.
        m_stmt->execute(&st, m_tr.handle(), in.meta,
                        in.buffer.isEmpty() ? nullptr : in.buffer.data(), out, outBuf.data());
        // After a failure no row is read; the check after releasing out then throws.
        if (!st.failed() && !m_columns.isEmpty()) {
            QVector<QVariant> row;
            for (int c = 0; c < m_columns.size(); ++c)
                row << readValue(out, static_cast<unsigned>(c),
                                 reinterpret_cast<const unsigned char*>(outBuf.constData()), st);
            rows << row;
        }
        out->release();
        st.check();
        return rows;
    }
    IResultSet* rs = m_stmt->openCursor(&st, m_tr.handle(), in.meta,
                                        in.buffer.isEmpty() ? nullptr : in.buffer.data(), out, 0);
    // On failure out is released and check throws, so the cursor is never touched.
    if (st.failed()) {
        out->release();
        st.check();
    }
    try {
        // Fetching stops at the first result other than OK; an error recorded during the fetch is
        // then raised by the check.
        while (rs->fetchNext(&st, outBuf.data()) == IStatus::RESULT_OK) {
            QVector<QVariant> row;
            row.reserve(m_columns.size());
            for (int c = 0; c < m_columns.size(); ++c)
                row << readValue(out, static_cast<unsigned>(c),
                                 reinterpret_cast<const unsigned char*>(outBuf.constData()), st);
            rows << std::move(row);
        }
        st.check();
        rs->close(&st);
        st.check();
    } catch (...) {
        rs->release();
        out->release();
        throw;
    }
    out->release();
    return rows;
}

QVariant FbQuery::scalar()
{
    const auto rows = fetchAll();
    // Returns the first column of the first row, or a null QVariant when there are no rows.
    if (rows.isEmpty() || rows.first().isEmpty())
        return QVariant();
    return rows.first().first();
}

int fbNextGeneratorValue(FbTransaction& tr, const QString& generator)
{
    // The generator name is spliced into the SQL text, hence the identifier check.
    if (!isIdentifier(generator))
        throw FbError(QStringLiteral("Nome de gerador inválido"), 0, QString());
    // GEN_ID increments the generator by one and returns the new value, and RDB$DATABASE has
    // exactly one row. For example, a generator at 41 yields 42.
    FbQuery q(tr, QStringLiteral("SELECT GEN_ID(%1, 1) FROM RDB$DATABASE").arg(generator));
    return q.scalar().toInt();
}

void fbExecuteProcedure(FbTransaction& tr, const QString& procedure,
                        const QVector<QPair<QString, QVariant>>& params)
{
    if (!isIdentifier(procedure))
        throw FbError(QStringLiteral("Nome de procedimento inválido"), 0, QString());
    QStringList holders;
    for (const auto& p : params) {
        if (!isIdentifier(p.first))
            throw FbError(QStringLiteral("Nome de parâmetro inválido"), 0, QString());
        // Each parameter becomes a ":NAME" placeholder that parseParams turns back into "?". For
        // example, ORDEM and PERFIL give "EXECUTE PROCEDURE SP_ALTERA_ORDEM_VAVIZIDEZ (:ORDEM,
        // :PERFIL)".
        holders << QLatin1Char(':') + p.first;
    }
    QString sql = QStringLiteral("EXECUTE PROCEDURE ") + procedure;
    if (!holders.isEmpty())
        sql += QLatin1String(" (") + holders.join(QLatin1String(", ")) + QLatin1Char(')');
    FbQuery q(tr, sql);
    // Values are bound by name; StoredProc passes every declared parameter, and any it never set
    // arrives as NULL.
    for (const auto& p : params)
        q.bind(p.first, p.second);
    q.execute();
}
