// The soundboard window's audio start-up: the library started once with its options, the list of
// output devices, the template player and the three ways the start-up can fail.

#include "audiolib.h"
#include "bass.h"
#include "datafixture.h"
#include "dialogs.h"
#include "dm.h"
#include "frmvavizidez.h"
#include "zarpodevice.h"
#include "zarpoplayer.h"

#include <QFile>
#include <gtest/gtest.h>

#include <vector>

using namespace DataFixture;

namespace {

class AudioStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Dialogs::clearShown();
        db = home.file(QStringLiteral("VAVIZIDEZDB.FDB"));
        createProgramDatabase(db); // configuration row: CFG_PLACAVAVIZIDEZ -1, buffer 152
        writeIni(home.path(), db, QStringLiteral("N"));
        dm = std::make_unique<TDM>();
        // Every test starts from a process whose library was never started by a window.
        BASS_Free();
        TBass::SetBASSCarregada(false);
        AudioLayer::setTestOutput(20.0);
    }
    void TearDown() override
    {
        AudioLayer::clearTestOutput();
        dm.reset();
    }

    void setConfig(const char* field, const QVariant& value)
    {
        Dataset* cfg = DM->TB_Configuracao;
        if (cfg->state() == Dataset::Browse)
            cfg->edit();
        cfg->setValue(QString::fromLatin1(field), value);
        cfg->post();
    }

    QList<DeviceTable::Row> deviceRows() const
    {
        QList<DeviceTable::Row> rows;
        for (int i = 0; i < DM->cdsDeviceOutput->count(); ++i)
            rows << DM->cdsDeviceOutput->at(i);
        return rows;
    }

    TestSupport::TempDir home;
    QString db;
    std::unique_ptr<TDM> dm;
};

// Device records given by a table instead of the machine's sound system.
class TableSource : public DeviceInfoSource
{
public:
    struct Out
    {
        const char* name;
        bool enabled;
    };
    struct In
    {
        const char* name;
        DWORD type;
    };
    TableSource(std::vector<Out> o, std::vector<In> i) : m_out(std::move(o)), m_in(std::move(i)) {}
    bool outputDevice(DWORD device, BASS_DEVICEINFO& info) override
    {
        if (device >= m_out.size())
            return false;
        info = BASS_DEVICEINFO{m_out[device].name, "",
                               m_out[device].enabled ? BASS_DEVICE_ENABLED : 0u};
        return true;
    }
    bool captureDevice(DWORD device, BASS_WASAPI_DEVICEINFO& info) override
    {
        if (device >= m_in.size())
            return false;
        info = BASS_WASAPI_DEVICEINFO{m_in[device].name,
                                      "",
                                      m_in[device].type,
                                      BASS_WASAPI_DEVICE_INPUT | BASS_WASAPI_DEVICE_ENABLED,
                                      0,
                                      0,
                                      48000,
                                      2};
        return true;
    }

private:
    std::vector<Out> m_out;
    std::vector<In> m_in;
};

class WrongVersionWindow : public TFrmVavizidez
{
public:
    std::uint32_t VersaoBASS() const override { return 0x02030000; }
};

bool contains(const QStringList& texts, const QString& part)
{
    for (const QString& t : texts)
        if (t.contains(part))
            return true;
    return false;
}

} // namespace

TEST_F(AudioStart, StartsTheLibraryOnceAndSetsUpTheTemplatePlayer)
{
    TFrmVavizidez w;
    TZarpoPlayer* t = w.ZarpoPlayerVavizidez;
    ASSERT_NE(t, nullptr);
    // The form's own settings before the start-up.
    EXPECT_EQ(t->BufferSize(), 152);
    EXPECT_EQ(t->DeviceID(), 0);

    w.start();
    EXPECT_TRUE(TBass::GetBASSCarregada());
    EXPECT_EQ(BASS_GetDevice(), 0u); // the no-sound device
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD), 50u);
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);

    // Reset and initialised from the configuration row, with the form's spectrum settings kept.
    EXPECT_EQ(w.ZarpoPlayerVavizidez, t);
    EXPECT_EQ(t->parent(), &w);
    EXPECT_EQ(t->_FHandleAPP, &w);
    EXPECT_EQ(t->Device(), TDevice::Output);
    EXPECT_EQ(t->DeviceID(), -1);
    EXPECT_EQ(t->BufferSize(), 152);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_BUFFER), 152u);
    EXPECT_TRUE(t->Estado().Contains(esParado));
    const TZarpoSpectrumPropertie* s = t->SpectrumProp();
    EXPECT_EQ(s->DelayFFT(), 15);
    EXPECT_EQ(s->BlockWidth(), 5);
    EXPECT_EQ(s->ColorPeak(), QColor(Qt::red));
    EXPECT_TRUE(s->ShowPeak());

    // The device list holds the layer's enabled output devices after the no-sound device.
    QList<DeviceTable::Row> expected;
    BASS_DEVICEINFO info{};
    for (DWORD i = 1; BASS_GetDeviceInfo(i, &info); ++i)
        if (info.flags & BASS_DEVICE_ENABLED)
            expected << DeviceTable::Row{int(i), QString::fromUtf8(info.name).left(70)};
    const QList<DeviceTable::Row> got = deviceRows();
    ASSERT_EQ(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].id, expected[i].id);
        EXPECT_EQ(got[i].nome, expected[i].nome);
    }

    // A second window finds the library started: the device stays, its options are not set again,
    // and the list is made anew rather than added to.
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 20);
    TFrmVavizidez second;
    second.start();
    EXPECT_EQ(BASS_GetDevice(), 0u);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_UPDATEPERIOD), 20u);
    EXPECT_EQ(DM->cdsDeviceOutput->count(), expected.size());
    EXPECT_EQ(second.ZarpoPlayerVavizidez->BufferSize(), 152);
}

TEST_F(AudioStart, DeviceListOffersOnlyOutputDevicesAfterTheNoSoundDevice)
{
    struct Case
    {
        const char* what;
        std::vector<TableSource::Out> outputs;
        std::vector<TableSource::In> captures;
        QList<QPair<int, QString>> listed;
    };
    const Case cases[] = {
        {"outputs, a disabled one and capture devices of both kinds",
         {{"No sound", true}, {"Placa A", true}, {"Placa B", false}, {"Placa C", true}},
         {{"Microfone (USB)", 4}, {"Headset Mic", 5}},
         {{1, QStringLiteral("Placa A")}, {3, QStringLiteral("Placa C")}}},
        {"only the no-sound device", {{"No sound", true}}, {{"Line In", 2}}, {}},
    };
    for (const Case& c : cases) {
        DM->cdsDeviceOutput->append(99, QStringLiteral("antiga")); // the list starts empty
        TFrmVavizidez w;
        w.FonteDispositivos = std::make_shared<TableSource>(c.outputs, c.captures);
        w.start();
        QList<QPair<int, QString>> got;
        for (const DeviceTable::Row& r : deviceRows())
            got << qMakePair(r.id, r.nome);
        EXPECT_EQ(got, c.listed) << c.what;
        // The enumerator keeps every device for the options dialog, capture devices included.
        ASSERT_TRUE(w.FDevices);
        EXPECT_EQ(w.FDevices->ListDevices().size(), c.listed.size() + qsizetype(c.captures.size()))
            << c.what;
    }
}

TEST_F(AudioStart, TemplateBufferLengthFromTheConfigurationRow)
{
    const struct
    {
        QVariant stored;
        int buffer;
    } cases[] = {
        {QVariant(), 152},
        {QVariant(-1), 152},
        {QVariant(0), 0},
        {QVariant(300), 300},
    };
    for (const auto& c : cases) {
        setConfig("CFG_BUFFERSVAVIZIDEZ", c.stored);
        setConfig("CFG_PLACAVAVIZIDEZ", 2);
        TFrmVavizidez w;
        w.start();
        EXPECT_EQ(w.ZarpoPlayerVavizidez->BufferSize(), c.buffer)
            << c.stored.toString().toStdString();
        if (c.buffer > 0) { // the layer raises a buffer of 0 to its smallest length
            EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_BUFFER), DWORD(c.buffer));
        }
        EXPECT_EQ(w.ZarpoPlayerVavizidez->DeviceID(), 2);
    }
}

TEST_F(AudioStart, WrongLibraryVersionShowsTheErrorAndEndsTheStart)
{
    DM->cdsDeviceOutput->append(99, QStringLiteral("antiga"));
    WrongVersionWindow w;
    w.start();
    ASSERT_FALSE(Dialogs::shown().isEmpty());
    EXPECT_EQ(Dialogs::shown().last().text,
              QString::fromUtf8("Versão incorreta do BASS.DLL (É necessária 2.4)"));
    EXPECT_EQ(Dialogs::shown().last().icon, Dialogs::Icon::Critical);
    EXPECT_FALSE(TBass::GetBASSCarregada());
    // Nothing after the check ran: no device list, no maximised window, no grid, no version.
    EXPECT_EQ(DM->cdsDeviceOutput->count(), 1);
    EXPECT_EQ(w.ZarpoPlayerVavizidez->BufferSize(), 152); // the form's value, never reset
    EXPECT_FALSE(w.windowState() & Qt::WindowMaximized);
    EXPECT_FALSE(w.TimerIcones->isActive());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Zarpo Vidizared"));
}

TEST_F(AudioStart, LibraryStartFailureIsShownAndTheStartGoesOn)
{
    // A capture file that cannot be created makes the start of the no-sound device fail.
    AudioLayer::TestOutput out;
    out.speed = 20.0;
    out.captureWav = home.file(QStringLiteral("sem-pasta/captura.wav")).toStdString();
    AudioLayer::setTestOutput(out);
    TFrmVavizidez w;
    w.start();
    ASSERT_TRUE(
        contains(Dialogs::shownTexts(), QStringLiteral("Erro ao inicializar BASS.DLL (Init)")));
    for (const Dialogs::Shown& s : Dialogs::shown()) {
        if (s.text.startsWith(QStringLiteral("Erro ao inicializar"))) {
            EXPECT_TRUE(s.text.startsWith(
                QStringLiteral("Erro ao inicializar BASS.DLL (Init)\r\nBASS_ERROR_CREATE")))
                << s.text.toStdString();
            EXPECT_EQ(s.caption, QStringLiteral("Erro"));
        }
    }
    EXPECT_TRUE(TBass::GetBASSCarregada());
    EXPECT_EQ(w.ZarpoPlayerVavizidez->BufferSize(), 152);
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(w.TimerIcones->isActive());
}

TEST_F(AudioStart, TemplateSetUpFailureIsLoggedAndNotShown)
{
    // A database from before the template player's columns: the row has no device number.
    dm.reset();
    {
        FbDatabase conn;
        conn.setPath(db);
        conn.connect();
        FbQuery(conn.transaction(),
                QStringLiteral("ALTER TABLE TB_CONFIGURACAO DROP CFG_PLACAVAVIZIDEZ"))
            .execute();
        conn.transaction().commit();
        conn.disconnect();
    }
    dm = std::make_unique<TDM>();
    TFrmVavizidez w;
    w.start();
    QFile log(home.file(QStringLiteral("Erros.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QString::fromUtf8("Zarpo Play (Locução)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("Erro no método CarregaPlacas()")));
    EXPECT_TRUE(text.contains(QStringLiteral("CFG_PLACAVAVIZIDEZ")));
    EXPECT_FALSE(contains(Dialogs::shownTexts(), QStringLiteral("CFG_PLACAVAVIZIDEZ")));
    // The start goes on, with the device list made before the failing step.
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(w.FDevices);
    EXPECT_EQ(w.ZarpoPlayerVavizidez->BufferSize(), 500); // reset, never set from the row
}
