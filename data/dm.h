#pragma once

#include "dataset.h"
#include "firebird.h"
#include "inifile.h"

#include <QAbstractTableModel>
#include <QObject>
#include <QTimer>
#include <memory>

// The write statements of a dataset: the table and key the insert, modify and delete statements
// change. The statements themselves are built from the table's columns, with every value a
// parameter.
struct UpdateSql
{
    QString table;
    QStringList keyFields;
};

// A caller of one stored procedure with named input parameters.
class StoredProc
{
public:
    StoredProc(QString procedure, QStringList params) : m_name(std::move(procedure)), m_params(std::move(params)) {}
    void setTransaction(FbTransaction* tr) { m_tr = tr; }
    FbTransaction* transaction() const { return m_tr; }
    void setParam(const QString& name, const QVariant& value);
    void execProc();

private:
    QString m_name;
    QStringList m_params;
    QVector<QVariant> m_values;
    FbTransaction* m_tr = nullptr;
};

// The in-memory list of output devices offered to the user (ID = device number, NOME = name).
class DeviceTable : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Row
    {
        int id;
        QString nome;
    };
    using QAbstractTableModel::QAbstractTableModel;
    void clear();
    void append(int id, const QString& nome); // NOME is cut to 70 characters
    int count() const { return static_cast<int>(m_rows.size()); }
    const Row& at(int i) const { return m_rows.at(i); }
    int indexOfId(int id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QVector<Row> m_rows;
};

// The data module: owns both connections, their transactions, the datasets over the profiles, the
// buttons and the configuration row, the two stored-procedure callers, the device list and the open
// settings file. Created first at start-up, freed at exit. One instance, DM.
class TDM : public QObject
{
    Q_OBJECT
public:
    explicit TDM(QObject* parent = nullptr); // runs DataModuleCreate
    ~TDM() override;                         // runs DataModuleDestroy

    // Settings file keys (section BANCO).
    static constexpr const char* IniSection = "BANCO";
    static QString iniFileName(); // program folder + "ZarpoVavizidez.ini"

    FbDatabase DB_Audio;
    FbTransaction& Trans_Audio() { return DB_Audio.transaction(); }
    FbDatabase DB_ZarpoPlay;
    FbTransaction& Trans_ZarpoPlay() { return DB_ZarpoPlay.transaction(); }

    UpdateSql Up_PerfilBotoes{QStringLiteral("TB_PERFILBOTOES"), {QStringLiteral("PBO_CODIGO")}};
    UpdateSql Up_Vavizidez{QStringLiteral("TB_VAVIZIDEZ"), {QStringLiteral("BT_CODIGO")}};
    UpdateSql Up_Configuracao{QStringLiteral("TB_CONFIGURACAO"), {QStringLiteral("CFG_CODIGO")}};

    Dataset* Q_PerfilBotoes;
    Dataset* Q_Vavizidez;
    Dataset* TB_Configuracao;
    Dataset* Q_VinhetasBotoes;
    // Data links: the windows bind their controls to these.
    Dataset* DS_PerfilBotoes;
    Dataset* DS_Vavizidez;
    Dataset* DS_Configuracao;
    Dataset* DS_VinhetasBotoes;

    StoredProc SP_AlteraOrdemVavizidez{QStringLiteral("SP_ALTERA_ORDEM_VAVIZIDEZ"),
                                       {QStringLiteral("ORDEM"), QStringLiteral("PERFIL")}};
    StoredProc SP_ReordenarVavizidez{QStringLiteral("SP_REORDENAR_VAVIZIDEZ"), {QStringLiteral("PERFIL")}};

    DeviceTable* cdsDeviceOutput;
    DeviceTable* dsDeviceOutput;

    QString strConectaZarpoPlay;
    QString strCaminhoBotoesZarpoPlay;
    QString FPath;
    std::unique_ptr<IniFile> FArqConf;

    bool integrated() const { return strConectaZarpoPlay == QLatin1String("S"); }

    // Writes the default settings into FArqConf.
    void CriarINIDefault();

    // The write-back rule of the profile and button datasets: apply and commit with retaining.
    void Q_PerfilBotoesAfterPost(Dataset& ds);
    void Q_VavizidezAfterPost(Dataset& ds);
    void Q_PerfilBotoesNewRecord(Dataset& ds);
    void Q_VavizidezAfterInsert(Dataset& ds);
    void TB_ConfiguracaoAfterPost(Dataset& ds);

    // A real commit of every connection, so a program that runs for weeks does not hold back the
    // database's garbage collection. Runs on a timer; does nothing while a change is pending.
    void commitAtQuietMoment();

private:
    void DataModuleCreate();
    void DataModuleDestroy();
    static void openAndGoFirst(Dataset* ds);

    QTimer m_quietCommit;
};

// The one data module of the program (null before it is created and after it is freed).
extern TDM* DM;

// Gives the embedded database engine a lock folder of this user's own, unless FIREBIRD_LOCK
// already names one. Called before the first connection.
void prepareFirebirdEnvironment();

// The login for both connections: ZARPO_DB_USER / ZARPO_DB_PASSWORD in the environment, else
// section ACESSO (USUARIO, SENHA) of the settings file.
FbLogin databaseLogin(const IniFile* ini);
