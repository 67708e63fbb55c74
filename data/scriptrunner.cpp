/*
 * Splits a script into statements and runs them one by one on the database's default transaction.
 * split walks the text character by character, dropping comments and copying quoted text
 * untouched, so a terminator inside either never ends a statement. run sorts each statement into
 * ignored SET commands, COMMIT, or SQL passed to FbQuery unchanged, and commits with
 * commit-retaining after definitions, after COMMIT and at the end.
 */
#include "scriptrunner.h"

#include <QFile>
#include <QRegularExpression>

QStringList ScriptRunner::split(const QString& script)
{
    QStringList out;
    QString term = QStringLiteral(";");
    QString cur;
    static const QRegularExpression setTerm(QStringLiteral("^\\s*SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    int i = 0;
    const int n = script.size();
    while (i < n) {
        const QChar c = script[i];
        // A line comment runs up to the newline; the newline itself is copied as ordinary text on
        // the next pass.
        if (c == QLatin1Char('-') && i + 1 < n && script[i + 1] == QLatin1Char('-')) {
            while (i < n && script[i] != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && script[i + 1] == QLatin1Char('*')) {
            const int end = script.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            // The comment becomes a space so the words on both sides do not join.
            cur += QLatin1Char(' ');
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            int j = i + 1;
            while (j < n) {
                if (script[j] == c) {
                    // A doubled quote is an escaped quote inside the literal, not its end.
                    if (j + 1 < n && script[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            cur += script.mid(i, j - i + 1);
            i = j + 1;
            continue;
        }
        // The terminator match is exact and case-sensitive. SET TERM is itself ended by the old
        // terminator: with ';' in force, "SET TERM ^ ;" yields "SET TERM ^" and the terminator
        // becomes '^'; later "SET TERM ; ^" switches it back.
        if (script.mid(i, term.size()) == term) {
            const QString stmt = cur.trimmed();
            cur.clear();
            i += term.size();
            const auto m = setTerm.match(stmt);
            if (m.hasMatch()) {
                term = m.captured(1);
                continue;
            }
            if (!stmt.isEmpty())
                out << stmt;
            continue;
        }
        cur += c;
        ++i;
    }
    // Text after the last terminator still counts as a statement.
    if (!cur.trimmed().isEmpty())
        out << cur.trimmed();
    return out;
}

void ScriptRunner::run(FbDatabase& db, const QString& script)
{
    static const QRegularExpression ignored(
        QStringLiteral("^SET\\s+(SQL\\s+DIALECT|NAMES|AUTODDL|AUTO)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression ddl(QStringLiteral("^(CREATE|ALTER|DROP|RECREATE|DECLARE)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression commit(QStringLiteral("^COMMIT(\\s+WORK)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    FbTransaction& tr = db.transaction();
    const QStringList statements = split(script);
    for (int k = 0; k < statements.size(); ++k) {
        const QString& s = statements[k];
        if (ignored.match(s).hasMatch())
            continue;
        if (commit.match(s).hasMatch()) {
            tr.commitRetaining();
            continue;
        }
        try {
            // rawSql keeps ":NAME" inside procedure bodies as PSQL rather than a parameter.
            FbQuery q(tr, s, true);
            q.execute();
            if (ddl.match(s).hasMatch())
                tr.commitRetaining();
        } catch (const FbError& e) {
            // Rollback ends the transaction; starting a new one keeps db.transaction() usable for
            // the caller after the throw. The message gives the 1-based statement number and the
            // first 200 characters of its text.
            tr.rollback();
            tr.start();
            throw FbError(QStringLiteral("comando %1 do script: %2\n%3").arg(k + 1).arg(e.message(), s.left(200)),
                          e.iscCode(), e.sqlState());
        }
    }
    // Makes the statements since the last commit durable while leaving the transaction open.
    tr.commitRetaining();
}

void ScriptRunner::runFile(FbDatabase& db, const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw FbError(QStringLiteral("não foi possível ler %1").arg(fileName), 0, QString());
    run(db, QString::fromUtf8(f.readAll()));
}
