// The main time scale written into real empty sessions of Pro Tools 2019.6 and
// 2022.12 and read back by our reader.
#include "VantrelPTXWrite/Clips/PTXClipWriter.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using PTXTestSessions::Bytes;

Bytes plain(const char* session) {
    PTXReader reader(PTXTestSessions::realSession(session));
    reader.load();
    return {reader.sessionBytes().begin(), reader.sessionBytes().end()};
}

std::optional<int> readScale(const Bytes& session) {
    PTXReader reader("written.ptx");
    reader.loadBytes(PTXTestSessions::scrambled(session));
    return reader.timeScaleCode();
}

// Each value real sessions hold reads back; only the bytes written change: the
// settings block's and the clip display blocks' (and the view settings' of the
// sessions that keep them).
TEST(PTXHeaderByte, EachTimeScaleReadsBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto* name : {"Musc156__Untitled.ptx", "escuela__Untitled.ptx"}) {
        const auto empty = plain(name);
        for (const std::int64_t value : {0, 1, 2}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(value));
            auto session = empty;
            const auto written = PTXClipWriter::patchHeaderByte(session, value);
            EXPECT_GE(written, 4u);
            EXPECT_EQ(readScale(session), value);
            std::size_t changed = 0;
            for (std::size_t i = 0; i < session.size(); ++i) changed += session[i] != empty[i];
            EXPECT_LE(changed, written);
            ASSERT_EQ(session.size(), empty.size());
        }
    }
}

// A value no real session holds (feet+frames, samples, anything else), or a
// session without time-scale settings, is refused with the session unchanged.
TEST(PTXHeaderByte, RefusalsLeaveTheSessionUnchanged) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto empty = plain("escuela__Untitled.ptx");
    for (const std::int64_t value : {-1, 3, 4, 300}) {
        auto session = empty;
        EXPECT_THAT([&] { PTXClipWriter::patchHeaderByte(session, value); },
                    testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)))
            << value;
        EXPECT_EQ(session, empty);
    }
    Bytes none(40, std::byte{0});
    EXPECT_THAT([&] { PTXClipWriter::patchHeaderByte(none, 1); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)));
    EXPECT_EQ(none, Bytes(40, std::byte{0}));
}

}  // namespace
