#include "dm.h"

#include "dialogs.h"
#include "programfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <unistd.h>

TDM* DM = nullptr;

namespace {

// A real commit every few minutes is plenty: commit-retaining after each change already makes
// every change durable; this only lets the engine collect old record versions.
constexpr int QuietCommitIntervalMs = 10 * 60 * 1000;

// The base folder of the sibling product: the folder above the one holding its database file
// (the default layout is <root>/zarpodb/ZARPODB.FDB).
QString siblingRoot(const QString& dbPath)
{
    QString path = dbPath;
    if (FbDatabase::isRemotePath(path))
        path = path.mid(path.indexOf(QLatin1Char(':')) + 1);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Plain text work: the folders need not exist on this machine.
    QString root = QDir::cleanPath(QFileInfo(path).path() + QStringLiteral("/.."));
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root;
}

} // namespace

// ---- StoredProc -----------------------------------------------------------------------------

void StoredProc::setParam(const QString& name, const QVariant& value)
{
    const int i = m_params.indexOf(name.toUpper());
    if (i < 0)
        throw FbError(QStringLiteral("%1: parâmetro %2 inexistente").arg(m_name, name), 0, QString());
    m_values.resize(m_params.size());
    m_values[i] = value;
}

void StoredProc::execProc()
{
    if (!m_tr)
        throw FbError(QStringLiteral("%1: sem conexão").arg(m_name), 0, QString());
    QVector<QPair<QString, QVariant>> args;
    m_values.resize(m_params.size());
    for (int i = 0; i < m_params.size(); ++i)
        args.append({m_params[i], m_values[i]});
    fbExecuteProcedure(*m_tr, m_name, args);
}

// ---- DeviceTable ----------------------------------------------------------------------------

void DeviceTable::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void DeviceTable::append(int id, const QString& nome)
{
    beginInsertRows({}, count(), count());
    m_rows.append({id, nome.left(70)});
    endInsertRows();
}

int DeviceTable::indexOfId(int id) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id == id)
            return i;
    }
    return -1;
}

int DeviceTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }
int DeviceTable::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant DeviceTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return QVariant();
    const Row& r = m_rows[index.row()];
    if (role == Qt::DisplayRole)
        return index.column() == 0 ? QVariant(r.id) : QVariant(r.nome);
    if (role == Qt::UserRole)
        return r.id;
    return QVariant();
}

// ---- Environment ----------------------------------------------------------------------------

void prepareFirebirdEnvironment()
{
    if (!qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
        return;
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath() + QStringLiteral("/zarpo-%1").arg(getuid());
    const QString lock = base + QStringLiteral("/zarpo-firebird");
    QDir().mkpath(lock);
    QFile::setPermissions(lock, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("FIREBIRD_LOCK", QFile::encodeName(lock));
}

FbLogin databaseLogin(const IniFile* ini)
{
    FbLogin login;
    login.user = qEnvironmentVariable("ZARPO_DB_USER");
    login.password = qEnvironmentVariable("ZARPO_DB_PASSWORD");
    if (ini) {
        if (login.user.isEmpty())
            login.user = ini->readString(QStringLiteral("ACESSO"), QStringLiteral("USUARIO"));
        if (login.password.isEmpty())
            login.password = ini->readString(QStringLiteral("ACESSO"), QStringLiteral("SENHA"));
    }
    return login;
}

// ---- TDM ------------------------------------------------------------------------------------

QString TDM::iniFileName() { return programFolderWithSeparator() + QStringLiteral("ZarpoVavizidez.ini"); }

TDM::TDM(QObject* parent) : QObject(parent)
{
    Q_PerfilBotoes = new Dataset(QStringLiteral("Q_PerfilBotoes"), this);
    Q_PerfilBotoes->setSql(QStringLiteral("SELECT * FROM TB_PERFILBOTOES"));
    Q_PerfilBotoes->setGenerator(QStringLiteral("PBO_CODIGO"), QStringLiteral("GEN_PERFILBOTOES"));
    Q_PerfilBotoes->setUpdateTable(Up_PerfilBotoes.table, Up_PerfilBotoes.keyFields);
    Q_PerfilBotoes->setCachedUpdates(true);
    Q_PerfilBotoes->afterPost = [this](Dataset& ds) { Q_PerfilBotoesAfterPost(ds); };
    Q_PerfilBotoes->afterDelete = [this](Dataset& ds) { Q_PerfilBotoesAfterPost(ds); };
    Q_PerfilBotoes->onNewRecord = [this](Dataset& ds) { Q_PerfilBotoesNewRecord(ds); };
    DS_PerfilBotoes = Q_PerfilBotoes;

    Q_Vavizidez = new Dataset(QStringLiteral("Q_Vavizidez"), this);
    Q_Vavizidez->setSql(QStringLiteral("SELECT * FROM TB_VAVIZIDEZ\n"
                                       "WHERE PBO_CODIGO = :PBO_CODIGO\n"
                                       "ORDER BY BT_ORDEM, BT_CODIGO"));
    Q_Vavizidez->setMaster(DS_PerfilBotoes, QStringLiteral("PBO_CODIGO"), QStringLiteral("PBO_CODIGO"));
    Q_Vavizidez->setGenerator(QStringLiteral("BT_CODIGO"), QStringLiteral("GEN_VAVIZIDEZ"));
    Q_Vavizidez->setUpdateTable(Up_Vavizidez.table, Up_Vavizidez.keyFields);
    Q_Vavizidez->setCachedUpdates(true);
    Q_Vavizidez->afterPost = [this](Dataset& ds) { Q_VavizidezAfterPost(ds); };
    Q_Vavizidez->afterDelete = [this](Dataset& ds) { Q_VavizidezAfterPost(ds); };
    Q_Vavizidez->afterInsert = [this](Dataset& ds) { Q_VavizidezAfterInsert(ds); };
    DS_Vavizidez = Q_Vavizidez;

    TB_Configuracao = new Dataset(QStringLiteral("TB_Configuracao"), this);
    TB_Configuracao->setSql(QStringLiteral("SELECT * FROM TB_CONFIGURACAO"));
    TB_Configuracao->setUpdateTable(Up_Configuracao.table, Up_Configuracao.keyFields);
    TB_Configuracao->afterPost = [this](Dataset& ds) { TB_ConfiguracaoAfterPost(ds); };
    TB_Configuracao->afterCancel = [this](Dataset& ds) { TB_ConfiguracaoAfterPost(ds); };
    DS_Configuracao = TB_Configuracao;

    Q_VinhetasBotoes = new Dataset(QStringLiteral("Q_VinhetasBotoes"), this);
    Q_VinhetasBotoes->setSql(QStringLiteral("select * from TB_VINHETAS"));
    Q_VinhetasBotoes->setReadOnly(true);
    Q_VinhetasBotoes->setUpdateTable(QStringLiteral("TB_VINHETAS"), {QStringLiteral("VIN_CODIGO")});
    DS_VinhetasBotoes = Q_VinhetasBotoes;

    Q_PerfilBotoes->setTransaction(&Trans_Audio());
    Q_Vavizidez->setTransaction(&Trans_Audio());
    TB_Configuracao->setTransaction(&Trans_Audio());
    Q_VinhetasBotoes->setTransaction(&Trans_ZarpoPlay());
    SP_AlteraOrdemVavizidez.setTransaction(&Trans_Audio());
    SP_ReordenarVavizidez.setTransaction(&Trans_Audio());

    cdsDeviceOutput = new DeviceTable(this);
    dsDeviceOutput = cdsDeviceOutput;

    m_quietCommit.setInterval(QuietCommitIntervalMs);
    connect(&m_quietCommit, &QTimer::timeout, this, &TDM::commitAtQuietMoment);

    DM = this;
    DataModuleCreate();
}

TDM::~TDM()
{
    DataModuleDestroy();
    if (DM == this)
        DM = nullptr;
}

void TDM::openAndGoFirst(Dataset* ds)
{
    ds->close();
    ds->open();
    ds->first();
}

void TDM::DataModuleCreate()
{
    prepareFirebirdEnvironment();
    cdsDeviceOutput->clear();

    FArqConf = std::make_unique<IniFile>(iniFileName());
    if (!FArqConf->exists())
        CriarINIDefault();
    DB_Audio.disconnect();
    if (!FArqConf->exists())
        return; // the folder is not writable: no database, no message

    const QString section = QLatin1String(IniSection);
    const QString caminho = FArqConf->readString(section, QStringLiteral("CAMINHO"));
    strConectaZarpoPlay = FArqConf->readString(section, QStringLiteral("CONECTA_ZARPO_PLAY"));
    const QString caminhoZarpoPlay = FArqConf->readString(section, QStringLiteral("CAMINHO_ZARPO_PLAY"));
    strCaminhoBotoesZarpoPlay = FArqConf->readString(section, QStringLiteral("CAMINHO_BOTOES_ZARPO_PLAY"));
    const FbLogin login = databaseLogin(FArqConf.get());

    DB_Audio.setPath(caminho);
    DB_Audio.setLogin(login);
    try {
        DB_Audio.connect();
    } catch (const FbError&) {
        Dialogs::message(QStringLiteral("Não foi possível Conectar com a Base de Dados"));
    }
    if (DB_Audio.connected()) {
        try {
            openAndGoFirst(Q_PerfilBotoes);
            openAndGoFirst(TB_Configuracao);
        } catch (const FbError& e) {
            // A database without our tables: keep running without data.
            Dialogs::message(QStringLiteral("Não foi possível Conectar com a Base de Dados"));
            Q_PerfilBotoes->close();
            TB_Configuracao->close();
        }
    }

    if (!integrated()) {
        FPath = programFolderWithSeparator();
    } else {
        DB_ZarpoPlay.disconnect();
        DB_ZarpoPlay.setPath(caminhoZarpoPlay);
        DB_ZarpoPlay.setLogin(login);
        try {
            DB_ZarpoPlay.connect();
        } catch (const FbError&) {
            Dialogs::message(QStringLiteral("Não foi possível Conectar com a Base de Dados do Zarpo Play"));
        }
        if (DB_ZarpoPlay.connected()) {
            try {
                // The buttons, their ordering procedures and the profiles live in the sibling
                // database, so a move of a button reorders the rows it really changed.
                Q_Vavizidez->setTransaction(&Trans_ZarpoPlay());
                SP_AlteraOrdemVavizidez.setTransaction(&Trans_ZarpoPlay());
                SP_ReordenarVavizidez.setTransaction(&Trans_ZarpoPlay());
                Q_PerfilBotoes->close();
                Q_PerfilBotoes->setTransaction(&Trans_ZarpoPlay());
                openAndGoFirst(Q_PerfilBotoes);
                Q_VinhetasBotoes->close();
                Q_VinhetasBotoes->open();
            } catch (const FbError&) {
                Dialogs::message(QStringLiteral("Não foi possível Conectar com a Base de Dados do Zarpo Play"));
            }
        }
        FPath = siblingRoot(caminhoZarpoPlay);
    }
    m_quietCommit.start();
}

void TDM::DataModuleDestroy()
{
    m_quietCommit.stop();
    FArqConf.reset();
}

void TDM::CriarINIDefault()
{
    // The defaults follow the program folder: <program>/zarpodb/VAVIZIDEZDB.FDB, and the sibling
    // product in "../Zarpo Play" next to it.
    const QString prog = programFolder();
    const QString sibling = QDir::cleanPath(prog + QStringLiteral("/../Zarpo Play"));
    const QString section = QLatin1String(IniSection);
    FArqConf->writeString(section, QStringLiteral("CAMINHO"), prog + QStringLiteral("/zarpodb/VAVIZIDEZDB.FDB"));
    FArqConf->writeString(section, QStringLiteral("CONECTA_ZARPO_PLAY"), QStringLiteral("N"));
    FArqConf->writeString(section, QStringLiteral("CAMINHO_ZARPO_PLAY"), sibling + QStringLiteral("/zarpodb/ZARPODB.FDB"));
    FArqConf->writeString(section, QStringLiteral("CAMINHO_BOTOES_ZARPO_PLAY"), sibling + QStringLiteral("/Botoes"));
    // The database login, a setting rather than a constant in the program. Embedded access does
    // not check it; a server does.
    FArqConf->writeString(QStringLiteral("ACESSO"), QStringLiteral("USUARIO"), QStringLiteral("SYSDBA"));
    FArqConf->writeString(QStringLiteral("ACESSO"), QStringLiteral("SENHA"), QStringLiteral("dbpwvalue"));
}

void TDM::Q_PerfilBotoesAfterPost(Dataset& ds)
{
    ds.applyUpdates();
    ds.transaction()->commitRetaining();
}

void TDM::Q_VavizidezAfterPost(Dataset& ds)
{
    ds.applyUpdates();
    ds.transaction()->commitRetaining();
}

void TDM::Q_PerfilBotoesNewRecord(Dataset& ds) { ds.setValue(QStringLiteral("PBO_TAMANHO"), 140); }

void TDM::Q_VavizidezAfterInsert(Dataset& ds)
{
    // The maximum is taken over the whole table, so a new button sorts after every button of its
    // profile; on an empty table the sum is NULL and the order 0.
    FbQuery q(*ds.transaction(), QStringLiteral("SELECT MAX(COALESCE(Bt_Ordem, 0)) + 1 FROM Tb_Vavizidez"));
    const QVariant next = q.scalar();
    ds.setValue(QStringLiteral("BT_ORDEM"), next.isNull() ? 0 : next.toInt());
}

void TDM::TB_ConfiguracaoAfterPost(Dataset& ds)
{
    // The configuration row stays in editing so bound controls can change it at any time.
    if (ds.recordCount() > 0)
        ds.edit();
    else
        ds.append();
    ds.setValue(QStringLiteral("CFG_CODIGO"), 1);
    Trans_Audio().commitRetaining();
}

void TDM::commitAtQuietMoment()
{
    // Every dataset holds its rows in memory and no cursor stays open, so a real commit is safe
    // whenever no change waits to be applied. The configuration row's editing state lives only
    // in its edit buffer and is not affected.
    for (Dataset* ds : {Q_PerfilBotoes, Q_Vavizidez, TB_Configuracao}) {
        if (ds->hasPendingUpdates())
            return;
    }
    for (FbDatabase* db : {&DB_Audio, &DB_ZarpoPlay}) {
        if (!db->connected())
            continue;
        try {
            db->transaction().restart();
        } catch (const FbError&) {
            // The next change reports a broken connection to its caller.
        }
    }
}
