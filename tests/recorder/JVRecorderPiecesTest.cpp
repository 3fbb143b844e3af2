// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/JVArdourLink.h"
#include "recorder/JVFollowedPosition.h"
#include "recorder/JVObsLink.h"
#include "recorder/JVOscRecorderLink.h"
#include "recorder/JVRecorderSetup.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares single calls into the recorder code with fixed expected values. Literal inputs go in
// and the result is checked: the OBS password answer, OSC messages byte by byte, follow arguments
// turned into settings, and Ardour clock texts turned into seconds. The last test is the one with
// state: it feeds one position estimator a series of reports at made-up times, so each of its
// steps builds on the ones before and their order matters.
TEST(RecorderPiecesTest, ObsAuthenticationMatchesTheProtocolsVectors)
{
    struct Case
    {
        const char *password, *salt, *challenge, *authentication;
    };
    const Case cases[] = {
        {"supersecretpassword",
         "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=",
         "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=",
         "1Ct943GAT+6YQUUX47Ia/ncufilbe6+oD6lY+5kaCu4="},
        {"hunter2", "c2FsdHNhbHQ=", "Y2hhbGxlbmdl", "zaxSvP4RbkGjej3hX8sQquxCGatqnWnrCYsjQAjOERU="},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(JVObsLink::authentication(QString::fromUtf8(c.password),
                                            QString::fromUtf8(c.salt),
                                            QString::fromUtf8(c.challenge)),
                  QString::fromUtf8(c.authentication))
            << c.password;
    }
}

TEST(RecorderPiecesTest, OscMessagesAreTheVerifiedBytes)
{
    // The address takes 7 characters and a zero, which fills 8 bytes; the tag ",i" is filled up to
    // 4. The integer follows with its high byte first: 40157 is 0x9cdd.
    EXPECT_EQ(JVOscRecorderLink::encode(QStringLiteral("/action"), {40157}).toHex(' '),
              QByteArray("2f 61 63 74 69 6f 6e 00 2c 69 00 00 00 00 9c dd"));
    // A text is closed by at least one zero and filled to a multiple of four: "Intro" has 5 bytes,
    // so 3 zeros follow.
    EXPECT_EQ(
        JVOscRecorderLink::encode(QStringLiteral("/add_marker"), {QStringLiteral("Intro")})
            .toHex(' '),
        QByteArray("2f 61 64 64 5f 6d 61 72 6b 65 72 00 2c 73 00 00 49 6e 74 72 6f 00 00 00"));
    // The address has 12 characters, and the tag with its comma has 8. Both are multiples of four
    // already, yet each still gets four zeros, since the closing zero may not be left out. 159 is
    // 0x9f and 3088 is 0xc10.
    EXPECT_EQ(JVOscRecorderLink::encode(QStringLiteral("/set_surface"), {0, 159, 3088, 0, 0, 0, 0})
                  .toHex(' '),
              QByteArray("2f 73 65 74 5f 73 75 72 66 61 63 65 00 00 00 00 2c 69 69 69 69 69 69 69 "
                         "00 00 00 00 00 00 00 00 00 00 00 9f 00 00 0c 10 00 00 00 00 00 00 00 00 "
                         "00 00 00 00 00 00 00 00"));
    // A message without arguments still carries its "," type tag.
    EXPECT_EQ(JVOscRecorderLink::encode(QStringLiteral("/add_marker")).toHex(' '),
              QByteArray("2f 61 64 64 5f 6d 61 72 6b 65 72 00 2c 00 00 00"));
}

TEST(RecorderPiecesTest, FollowArgumentsAreReadOrRefused)
{
    struct Case
    {
        const char *text;
        bool ok;
        const char *kind;
        QString host;
        // For obs and ardour, a is the expected port and b is not looked at. For reaper, a is the
        // listen port and b the port of REAPER.
        int a, b;
    };
    // A bare name takes the defaults. With values, both must be given, so "obs:4455" is refused
    // rather than read as a port; so are port 0, a port that is no number and an empty host.
    const Case cases[] = {
        {"obs", true, "obs", QStringLiteral("localhost"), 4455, 0},
        {"obs:10.0.0.5:4460", true, "obs", QStringLiteral("10.0.0.5"), 4460, 0},
        {"reaper", true, "reaper", {}, 9000, 8000},
        {"reaper:9100:8100", true, "reaper", {}, 9100, 8100},
        {"ardour:studio.local:3820", true, "ardour", QStringLiteral("studio.local"), 3820, 0},
        {"ardour", true, "ardour", QStringLiteral("localhost"), 3819, 0},
        {"protools", false, "", {}, 0, 0},
        {"obs:4455", false, "", {}, 0, 0},
        {"obs:host:0", false, "", {}, 0, 0},
        {"reaper:x:8000", false, "", {}, 0, 0},
        {"ardour::3819", false, "", {}, 0, 0},
    };
    for (const Case &c : cases) {
        QString error;
        const auto settings = JVRecorderSetup::parseFollow(QString::fromUtf8(c.text), &error);
        // Must be an ASSERT: the lines below read the settings, which a refused text does not
        // have.
        ASSERT_EQ(settings.has_value(), c.ok) << c.text;
        if (!c.ok) {
            // A refusal has to come with a message.
            EXPECT_FALSE(error.isEmpty()) << c.text;
            continue;
        }
        EXPECT_EQ(settings->kind, QString::fromUtf8(c.kind));
        if (settings->kind == QLatin1String("obs")) {
            EXPECT_EQ(settings->obsHost, c.host);
            EXPECT_EQ(settings->obsPort, c.a);
        } else if (settings->kind == QLatin1String("ardour")) {
            EXPECT_EQ(settings->ardourHost, c.host);
            EXPECT_EQ(settings->ardourPort, c.a);
        } else {
            EXPECT_EQ(settings->reaperListenPort, c.a);
            EXPECT_EQ(settings->reaperPort, c.b);
        }
    }
}

TEST(RecorderPiecesTest, ArdourTimesAreRead)
{
    // 1 minute and 2.5 seconds make 62.5.
    EXPECT_DOUBLE_EQ(JVArdourLink::parseTime(QStringLiteral("00:01:02.500")), 62.5);
    EXPECT_DOUBLE_EQ(JVArdourLink::parseTime(QStringLiteral("01:00:00.007")), 3600.007);
    EXPECT_DOUBLE_EQ(JVArdourLink::parseTime(QStringLiteral("00:00:09")), 9.0);
    // A negative result means that there is no usable time; a text that is no clock and a time
    // before zero both end there.
    EXPECT_LT(JVArdourLink::parseTime(QStringLiteral("BBB|bb|tttt")), 0.0);
    EXPECT_LT(JVArdourLink::parseTime(QStringLiteral("-00:00:01.000")), 0.0);
}

// Small differences are slewed without ever running backwards; large ones are stepped, so the
// estimate is where the recorder is.
TEST(RecorderPiecesTest, FollowedPositionSlewsSmallAndStepsLargeDifferences)
{
    // Position 10 s at clock time 100 s, running; half a second later it must read 10.5.
    JVFollowedPosition position;
    position.reset(10.0, 100.0, true);
    EXPECT_DOUBLE_EQ(position.at(100.5), 10.5);

    // The recorder is 10 ms behind: taken in over the next second, never backwards.
    position.report(10.99, 101.0);
    double before = position.at(101.0);
    // Goes on past 102.0, where the correction ends, so that the change back to normal speed is
    // covered too.
    for (double t = 101.0; t <= 102.5; t += 0.01) {
        const double now = position.at(t);
        EXPECT_GE(now, before) << t;
        before = now;
    }
    // The estimate stood at 11.0 against a reported 10.99. One second later it has gained only
    // 0.99 and agrees with the recorder: 10.99 + 1.
    EXPECT_NEAR(position.at(102.0), 11.99, 1e-9);

    // A jump is taken at once.
    position.report(20.0, 103.0);
    EXPECT_DOUBLE_EQ(position.at(103.0), 20.0);

    // Paused: the estimate stands still and takes the recorder's word as it is.
    position.setRunning(false, 104.0);
    // It ran from 20.0 at 103 to the pause at 104, which gives 21.0; the six seconds after that
    // add nothing.
    EXPECT_DOUBLE_EQ(position.at(110.0), 21.0);
    position.report(20.98, 110.0);
    // Taken whole although it goes back by 20 ms: the rule against running backwards holds while
    // running.
    EXPECT_DOUBLE_EQ(position.at(111.0), 20.98);
    position.setRunning(true, 120.0);
    // Counts on from 20.98 at the restart, so the time spent paused is not made up for.
    EXPECT_DOUBLE_EQ(position.at(121.0), 21.98);
}

} // namespace
