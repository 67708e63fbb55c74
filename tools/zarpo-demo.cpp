// zarpo-demo: puts demonstration buttons into a program database.
//
//   zarpo-demo <database> <content file>
//
// The content file is UTF-8 text, one button a line, fields separated by tabs:
//   profile  size  caption  file  loop (S/N)  type (E/H)  icon library  icon index
// Empty lines and lines starting with "#" are skipped. A profile is found by its name or created
// with the given size (an existing profile keeps its own); a button is added at the end of its
// profile unless the profile already has a button with that caption, so running the command again
// adds nothing twice. Every value goes to the database as a parameter.
#include "dm.h"
#include "firebird.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

namespace {

QVariant textOrNull(const QString& s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

int profileCode(FbTransaction& tr, const QString& name, int size)
{
    FbQuery find(tr,
                 QStringLiteral("SELECT PBO_CODIGO FROM TB_PERFILBOTOES WHERE PBO_DESCRICAO = :D"));
    find.bind(QStringLiteral("D"), name);
    const QVariant code = find.scalar();
    if (!code.isNull())
        return code.toInt();
    const int next = fbNextGeneratorValue(tr, QStringLiteral("GEN_PERFILBOTOES"));
    FbQuery add(
        tr, QStringLiteral("INSERT INTO TB_PERFILBOTOES (PBO_CODIGO, PBO_DESCRICAO, PBO_TAMANHO) "
                           "VALUES (:C, :D, :T)"));
    add.bind(QStringLiteral("C"), next);
    add.bind(QStringLiteral("D"), name);
    add.bind(QStringLiteral("T"), size);
    add.execute();
    return next;
}

// True when the button was added, false when the profile already had it.
bool addButton(FbTransaction& tr, int profile, const QStringList& f)
{
    FbQuery find(tr, QStringLiteral("SELECT COUNT(*) FROM TB_VAVIZIDEZ "
                                    "WHERE PBO_CODIGO = :P AND BT_DESCRICAO = :D"));
    find.bind(QStringLiteral("P"), profile);
    find.bind(QStringLiteral("D"), f[2]);
    if (find.scalar().toInt() > 0)
        return false;
    FbQuery last(tr,
                 QStringLiteral("SELECT MAX(BT_ORDEM) FROM TB_VAVIZIDEZ WHERE PBO_CODIGO = :P"));
    last.bind(QStringLiteral("P"), profile);
    const int order = last.scalar().toInt() + 1;
    FbQuery add(tr, QStringLiteral("INSERT INTO TB_VAVIZIDEZ (BT_CODIGO, BT_ARQUIVO, BT_DESCRICAO, "
                                   "BT_LOOP, PBO_CODIGO, BT_TIPO, BT_ARQUIVOICONE, BT_INDEXICONE, "
                                   "BT_ORDEM) VALUES (:C, :A, :D, :L, :P, :T, :I, :X, :O)"));
    add.bind(QStringLiteral("C"), fbNextGeneratorValue(tr, QStringLiteral("GEN_VAVIZIDEZ")));
    add.bind(QStringLiteral("A"), textOrNull(f[3]));
    add.bind(QStringLiteral("D"), f[2]);
    add.bind(QStringLiteral("L"),
             f[4] == QLatin1String("S") ? QStringLiteral("S") : QStringLiteral("N"));
    add.bind(QStringLiteral("P"), profile);
    add.bind(QStringLiteral("T"), f[5].isEmpty() ? QStringLiteral("E") : f[5]);
    add.bind(QStringLiteral("I"), textOrNull(f[6]));
    add.bind(QStringLiteral("X"), f[7].isEmpty() ? QVariant() : QVariant(f[7].toInt()));
    add.bind(QStringLiteral("O"), order);
    add.execute();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: zarpo-demo <database> <content file>\n");
        return 2;
    }
    QFile content(args[1]);
    if (!content.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "zarpo-demo: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QList<QStringList> rows;
    int lineNo = 0;
    while (!content.atEnd()) {
        ++lineNo;
        const QString line = QString::fromUtf8(content.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() < 3) {
            std::fprintf(stderr, "zarpo-demo: line %d: profile, size and caption are required\n",
                         lineNo);
            return 1;
        }
        while (f.size() < 8)
            f << QString();
        rows << f;
    }

    prepareFirebirdEnvironment();
    FbDatabase db;
    db.setPath(args[0]);
    db.setLogin(databaseLogin(nullptr));
    int added = 0;
    try {
        db.connect();
        FbTransaction& tr = db.transaction();
        for (const QStringList& f : rows) {
            const int profile = profileCode(tr, f[0], f[1].toInt() > 0 ? f[1].toInt() : 140);
            if (addButton(tr, profile, f))
                ++added;
        }
        tr.commit();
        db.disconnect();
    } catch (const FbError& e) {
        std::fprintf(stderr, "zarpo-demo: %s\n", qPrintable(e.message()));
        db.disconnect();
        return 1;
    }
    std::printf("zarpo-demo: %d buttons added, %d already there\n", added,
                int(rows.size()) - added);
    return 0;
}
