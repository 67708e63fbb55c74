// The play routines: preparing a player for a file and starting it.

#include "dialogs.h"
#include "playroutines.h"
#include "test_player_support.h"
#include "testsupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace PlayerTest;

TEST(PlayRoutines, PreparaArquivoAcceptsOnlyExistingFiles)
{
    TestSupport::TempDir dir;
    const QString file = toneWav(1.0);
    TZarpoPlayer p;
    const struct
    {
        QString path;
        bool ok;
    } cases[] = {
        {QString(), false}, {dir.path(), false}, {dir.file("missing.wav"), false}, {file, true}};
    for (const auto& c : cases) {
        p.SetStreamName("previous");
        p.SetDurationStreaming(7);
        EXPECT_EQ(PreparaArquivo(c.path, &p, 0), c.ok) << c.path.toStdString();
        EXPECT_EQ(p.StreamName(), c.ok ? c.path : QString()) << c.path.toStdString();
        EXPECT_EQ(p.DurationStreaming(), c.ok ? 0 : 7);
    }
}

// TocaArquivo on a playing player: the old sound stops with its event first, then the new one
// starts at full level (fade-in 0).
TEST(PlayRoutines, TocaArquivoStopsThenPlays)
{
    useDevice0(1.0);
    Host host;
    auto p = newPlayer(host);
    EventLog log;
    log.attach(*p);
    const QString a = toneWav(10.0);
    const QString b = toneWav(10.0, 440.0);

    EXPECT_TRUE(TocaArquivo(a, "A", p.get(), 0, 0));
    EXPECT_TRUE(p->Estado().Contains(esTocando));
    const DWORD first = p->Channel();
    EXPECT_EQ(p->FadeInDuration(), 0);

    log.events.clear();
    p->SetOnStop([&](QObject*) {
        // Inside the stop event the old source is already released.
        log.events << (p->Estado().Contains(esParado) ? "stop" : "stop-while-playing");
    });
    EXPECT_TRUE(TocaArquivo(b, "B", p.get(), 0, 250));
    EXPECT_EQ(log.events, (QStringList{"stop", "start"}));
    EXPECT_EQ(p->StreamName(), b);
    EXPECT_NE(p->Channel(), first);
    EXPECT_EQ(p->FadeInDuration(), 250);

    // A missing file: the playing one stops, nothing starts, False.
    log.events.clear();
    EXPECT_FALSE(TocaArquivo(QString(), "", p.get(), 0, 0));
    EXPECT_EQ(log.events, QStringList{"stop"});
    EXPECT_TRUE(p->StreamName().isEmpty());
    EXPECT_TRUE(p->Estado().Contains(esParado));

    // A file that exists but cannot be decoded: True, stopped, no event, no message.
    TestSupport::TempDir dir;
    QFile bad(dir.file("bad.mp3"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("this is not sound");
    bad.close();
    log.events.clear();
    Dialogs::clearShown();
    EXPECT_TRUE(TocaArquivo(bad.fileName(), "", p.get(), 0, 0));
    EXPECT_TRUE(p->Estado().Contains(esParado));
    EXPECT_EQ(p->MsgErro(), 3);
    spin(20);
    EXPECT_TRUE(log.events.isEmpty());
    EXPECT_TRUE(Dialogs::shown().isEmpty());
}

// Errors inside the player are swallowed: False and the player stopped again.
TEST(PlayRoutines, TocaArquivoSwallowsErrors)
{
    useDevice0(1.0);
    Host host;
    auto p = newPlayer(host);
    int stops = 0;
    p->SetOnStop([&](QObject*) { ++stops; });
    p->SetOnStart([](QObject*) { throw std::runtime_error("host failed"); });
    EXPECT_FALSE(TocaArquivo(toneWav(5.0), "", p.get(), 0, 0));
    EXPECT_TRUE(p->Estado().Contains(esParado));
    EXPECT_EQ(stops, 1);
}
