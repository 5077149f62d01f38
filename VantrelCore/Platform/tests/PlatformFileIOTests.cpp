#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformAtomicReplace.h"
#include "VantrelCore/Platform/PlatformFileBytes.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Platform/PlatformSeek.h"
#include "VantrelCore/Platform/UUIDText.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

std::vector<std::byte> bytesOf(std::string_view text) {
    const auto span = std::as_bytes(std::span<const char>(text.data(), text.size()));
    return {span.begin(), span.end()};
}

std::string textOf(const std::vector<std::byte>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The whole-file reads, zeroed storage or not, or mapped where the file can be
// (falling back to the read where it cannot): each must give the same bytes and
// the same failures.
enum class WholeRead { zeroed, uninitialised, mapped };
constexpr WholeRead kWholeReads[] = {WholeRead::zeroed, WholeRead::uninitialised, WholeRead::mapped};

const char* nameOf(WholeRead read) {
    return read == WholeRead::zeroed ? "zeroed" : read == WholeRead::uninitialised ? "uninitialised" : "mapped";
}

std::string readWhole(WholeRead read, const fs::path& path, const ConversionCancellationToken* token = nullptr) {
    if (read == WholeRead::zeroed) return textOf(PlatformFileIO::readFile(path, token));
    if (read == WholeRead::mapped) {
        const auto bytes = PlatformFileBytes::readJustWrittenFile(path, token);
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    const auto bytes = PlatformFileIO::readFileUninitialised(path, token);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void writePlain(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string readPlain(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Lowers a resource limit for the scope of one call and puts it back afterwards.
class ScopedLimit {
public:
    ScopedLimit(int resource, rlim_t soft) : resource_(resource) {
        getrlimit(resource_, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        setrlimit(resource_, &lowered);
    }
    ~ScopedLimit() { setrlimit(resource_, &saved_); }

private:
    int resource_;
    rlimit saved_{};
};

class PlatformFileIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("vantrel-fileio-" + UUIDText::generate());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(PlatformFileIOTest, DurableWriteCreatesFoldersReplacesAndLeavesNoTemporary) {
    const fs::path target = folder / "a" / "b" / "mix.wav";
    PlatformFileIO::writeDurably(bytesOf("first"), target);
    EXPECT_EQ(readPlain(target), "first");

    PlatformFileIO::writeDurably(bytesOf("second, longer"), target);
    EXPECT_EQ(readPlain(target), "second, longer");

    PlatformFileIO::writeDurably(std::span<const std::byte>(), target);
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"mix.wav"});
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

// A text written as it is made lands whole, its pieces in order; a producer
// that fails part-way leaves the earlier file and no temporary.
TEST_F(PlatformFileIOTest, DurableWriteInPiecesWritesThePiecesInOrderOrNothing) {
    const fs::path target = folder / "song.rpp";
    writePlain(target, "old content");
    const std::string big(3 << 20, 'y');
    // The writeback of the temporary is started piece by piece as it is written:
    // pieces that end just short of and just past its pieces' ends, and one
    // that holds more than two of them, each byte telling where it belongs.
    const auto patterned = [](std::size_t size, unsigned seed) {
        std::string text(size, '\0');
        for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 131 + seed) % 251);
        return text;
    };
    const std::size_t writeback = PlatformFileIO::kWritebackPieceBytes;
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool failAfter;  // the producer throws after its pieces
    };
    const std::vector<Case> cases = {
        {"no piece", {}, false},
        {"one empty piece", {""}, false},
        {"pieces of every size", {"<REAPER_PROJECT\n", "", big, "  NAME x\n", ">\n"}, false},
        {"pieces across the writeback's pieces",
         {patterned(writeback - 3, 1), patterned(5, 2), patterned(writeback - 2, 3), patterned(writeback, 4), "x"},
         false},
        {"one piece of more than two of the writeback's", {patterned(2 * writeback + writeback / 2 + 7, 5)}, false},
        {"the producer fails after the writeback began", {patterned(writeback + 9, 6)}, true},
        {"the producer fails after a large piece", {"<REAPER_PROJECT\n", big}, true},
        {"the producer fails before any piece", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writePlain(target, "old content");
        struct ProducerFailed {};
        try {
            PlatformFileIO::writeDurablyInPieces(
                [&](const PlatformFileIO::PieceWriter& write) {
                    for (const auto& piece : c.pieces) write(piece);
                    if (c.failAfter) throw ProducerFailed{};
                },
                target);
            EXPECT_FALSE(c.failAfter) << "no error";
            std::string whole;
            for (const auto& piece : c.pieces) whole += piece;
            EXPECT_TRUE(readPlain(target) == whole);
        } catch (const ProducerFailed&) {
            EXPECT_TRUE(c.failAfter);
            EXPECT_EQ(readPlain(target), "old content");
        }
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"song.rpp"});
    }
}

TEST_F(PlatformFileIOTest, TemporarySiblingIsHiddenBesideTheDestination) {
    const fs::path temporary = PlatformFileIO::temporarySiblingPath(folder / "mix.wav");
    const std::string name = temporary.filename().string();
    EXPECT_EQ(temporary.parent_path(), folder);
    ASSERT_EQ(name.size(), std::string(".mix.wav.").size() + 36 + std::string(".partial").size());
    EXPECT_THAT(name, StartsWith(".mix.wav."));
    EXPECT_THAT(name, EndsWith(".partial"));
    EXPECT_TRUE(UUIDText::parse(name.substr(9, 36)).has_value());
    EXPECT_NE(temporary, PlatformFileIO::temporarySiblingPath(folder / "mix.wav"));
}

TEST_F(PlatformFileIOTest, DestinationWithTheLongestAllowedNameIsWritten) {
    // The temporary name is 46 bytes longer than the destination's; the write must
    // not fail only because the file name is near the 255-byte limit.
    std::string name;
    while (name.size() + 2 <= 250)
        name += "\xC3\xA9";  // é, two bytes: the cut must not split it
    name += "x.wav";
    const fs::path target = folder / name;
    PlatformFileIO::writeDurably(bytesOf("long"), target);
    EXPECT_EQ(readPlain(target), "long");
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{name});
}

TEST_F(PlatformFileIOTest, FailedWritesKeepTheOldFileAndRemoveTheTemporary) {
    const fs::path target = folder / "song.rpp";
    writePlain(target, "old content");
    const std::string big(1 << 20, 'x');

    struct Case {
        const char* name;
        std::function<void()> write;
        std::string wantInMessage;
        std::string wantReason;
    };
    const std::vector<Case> cases = {
        {"write stops part-way (file size limit)",
         [&] {
             const auto previous = std::signal(SIGXFSZ, SIG_IGN);
             const ScopedLimit limit(RLIMIT_FSIZE, 4096);
             try {
                 PlatformFileIO::writeDurably(bytesOf(big), target);
             } catch (...) {
                 std::signal(SIGXFSZ, previous);
                 throw;
             }
             std::signal(SIGXFSZ, previous);
         },
         "Could not write file: " + target.string() + ": ", "the file is too large"},
        {"a write in pieces stops part-way (file size limit)",
         [&] {
             const auto previous = std::signal(SIGXFSZ, SIG_IGN);
             const ScopedLimit limit(RLIMIT_FSIZE, 4096);
             try {
                 PlatformFileIO::writeDurablyInPieces(
                     [&](const PlatformFileIO::PieceWriter& write) {
                         write("a first piece\n");
                         write(big);
                         write("a piece after the failure\n");
                     },
                     target);
             } catch (...) {
                 std::signal(SIGXFSZ, previous);
                 throw;
             }
             std::signal(SIGXFSZ, previous);
         },
         "Could not write file: " + target.string() + ": ", "the file is too large"},
        {"write stops past the first piece whose writeback began (file size limit)",
         [&] {
             const auto previous = std::signal(SIGXFSZ, SIG_IGN);
             const ScopedLimit limit(RLIMIT_FSIZE, PlatformFileIO::kWritebackPieceBytes + 4096);
             try {
                 PlatformFileIO::writeDurably(bytesOf(std::string(2 * PlatformFileIO::kWritebackPieceBytes, 'w')),
                                              target);
             } catch (...) {
                 std::signal(SIGXFSZ, previous);
                 throw;
             }
             std::signal(SIGXFSZ, previous);
         },
         "Could not write file: " + target.string() + ": ", "the file is too large"},
        {"temporary cannot be opened (no descriptors left)",
         [&] {
             const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);  // the lowest free descriptor
             close(probe);
             const ScopedLimit limit(RLIMIT_NOFILE, static_cast<rlim_t>(probe));
             PlatformFileIO::writeDurably(bytesOf(big), target);
         },
         "Could not write file: " + target.string() + ": ", "too many files are open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.write();
            FAIL() << "no error";
        } catch (const PlatformFileIO::Failure& e) {
            EXPECT_EQ(e.kind, PlatformFileIO::Failure::Kind::writeFailed);
            EXPECT_THAT(e.what(), StartsWith(c.wantInMessage));
            EXPECT_THAT(e.what(), EndsWith(c.wantReason));
        }
        EXPECT_EQ(readPlain(target), "old content");
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"song.rpp"});
    }
}

// Starting the writeback is only a hint: asked of a descriptor it cannot serve
// (none, a pipe, a file open for reading) or for a range it cannot take, it
// neither fails nor changes a byte of the file.
TEST_F(PlatformFileIOTest, StartingTheWritebackNeverFailsNorChangesAByte) {
    const fs::path file = folder / "take.cpr";
    writePlain(file, "written bytes");
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int forReading = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const int forWriting = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(forReading, 0);
    ASSERT_GE(forWriting, 0);
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        int fd;
        std::uint64_t offset;
        std::uint64_t count;
    };
    const Case cases[] = {
        {"no descriptor", -1, 0, 13},          {"a pipe", pipeEnds[1], 0, 13},
        {"a file open for reading", forReading, 0, 13}, {"nothing to write", forWriting, 0, 0},
        {"past the end", forWriting, 1 << 20, 4096},   {"a range past any offset", forWriting, kMost - 2, 8},
        {"an offset past any offset", forWriting, kMost, 1}, {"the written bytes", forWriting, 0, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformFileIO::startWriteback(c.fd, c.offset, c.count);
        EXPECT_EQ(readPlain(file), "written bytes");
    }
    for (const int fd : {pipeEnds[0], pipeEnds[1], forReading, forWriting}) ::close(fd);
}

TEST_F(PlatformFileIOTest, PublishOntoAFolderFailsAndLeavesNoTemporary) {
    const fs::path target = folder / "taken";
    fs::create_directory(target);
    writePlain(target / "inside.txt", "keep");
    try {
        PlatformFileIO::writeDurably(bytesOf("new"), target);
        FAIL() << "no error";
    } catch (const PlatformAtomicReplace::Failure& e) {
        // The message names the user's target and the reason in words, never the temporary.
        EXPECT_EQ(std::string(e.what()), "Could not write " + target.string() + ": a folder has that name.");
        EXPECT_EQ(e.code, EISDIR);
    }
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"taken"});
    EXPECT_EQ(readPlain(target / "inside.txt"), "keep");
}

// A named pipe at the destination's name would be replaced by a regular file without
// a word (and a reader waiting on it would wait on): it is refused before anything is
// written, and stays as it was.
TEST_F(PlatformFileIOTest, DurableWriteRefusesANamedPipeAtTheDestination) {
    const fs::path pipe = folder / "song.rpp";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const fs::path link = folder / "link.rpp";
    fs::create_symlink(pipe, link);
    for (const fs::path& target : {pipe, link}) {
        SCOPED_TRACE(target.filename().string());
        try {
            PlatformFileIO::writeDurably(bytesOf("new"), target);
            FAIL() << "no error";
        } catch (const PlatformFileIO::Failure& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Could not write file: " + target.string() + ": it is a named pipe, not a regular file");
            EXPECT_EQ(e.kind, PlatformFileIO::Failure::Kind::writeFailed);
        }
    }
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"link.rpp", "song.rpp"}));
    EXPECT_EQ(PlatformFileIO::specialFileAt(pipe), "a named pipe");
    EXPECT_EQ(PlatformFileIO::specialFileAt("/dev/null"), "a device");
    EXPECT_EQ(PlatformFileIO::specialFileAt(folder), std::nullopt);
    EXPECT_EQ(PlatformFileIO::specialFileAt(folder / "absent.rpp"), std::nullopt);
}

TEST_F(PlatformFileIOTest, FolderThatCannotBeCreatedStopsTheWriteBeforeAnyTemporary) {
    writePlain(folder / "plain", "a file where a folder should be");
    try {
        PlatformFileIO::writeDurably(bytesOf("x"), folder / "plain" / "sub" / "out.json");
        FAIL() << "no error";
    } catch (const PlatformFileSystem::Failure& e) {
        EXPECT_EQ(e.what(), "Could not create the folder " + (folder / "plain" / "sub").string() +
                                ": a file stands where a folder is needed.");
        EXPECT_EQ(e.code, static_cast<std::uint32_t>(ENOTDIR));
    }
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"plain"});
}

// The ways a durable write is made: at once, or begun beside the caller's work and
// finished after it, on a thread of its own or (a machine that gives no thread) by the
// finish. Each must leave the same files and fail the same way.
enum class DurableWay { atOnce, besideOnAThread, besideAtFinish };
constexpr DurableWay kDurableWays[] = {DurableWay::atOnce, DurableWay::besideOnAThread, DurableWay::besideAtFinish};

const char* nameOf(DurableWay way) {
    return way == DurableWay::atOnce ? "at once" : way == DurableWay::besideOnAThread ? "beside, on a thread" : "beside, at finish";
}

// Writes the bytes the given way; `meanwhile` runs between the start and the finish.
void writeDurablyThe(DurableWay way, std::span<const std::byte> bytes, const fs::path& target,
                     const std::function<void()>& meanwhile = {}) {
    if (way == DurableWay::atOnce) {
        if (meanwhile) meanwhile();
        PlatformFileIO::writeDurably(bytes, target);
        return;
    }
    PlatformFileIO::DurableWriteBeside write(bytes, target, way == DurableWay::besideOnAThread);
    if (meanwhile) meanwhile();
    write.finish();
}

// Bytes that each tell where they belong, over more than one piece of the writeback.
std::vector<std::byte> patternedBytes(std::size_t size) {
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>((i * 131 + 7) % 251);
    return bytes;
}

// The write begun beside leaves the destination as it was until it is finished, and then
// the file writeDurably would have written there: in a folder there or one the finish
// makes, over a file or none, of no byte or of more than two writeback pieces.
TEST_F(PlatformFileIOTest, DurableWriteBesidePublishesOnlyAtItsFinish) {
    const auto large = patternedBytes(2 * PlatformFileIO::kWritebackPieceBytes + 11);
    const auto old = bytesOf("old content");
    struct Case {
        const char* name;
        fs::path target;
        const std::vector<std::byte>* before;  // what stands there first, if anything
        std::vector<std::byte> bytes;
    };
    const std::vector<Case> cases = {
        {"over a file", folder / "song.cpr", &old, large},
        {"where no file is", folder / "new.cpr", nullptr, bytesOf("new project")},
        {"no byte over a file", folder / "empty.cpr", &old, {}},
        {"in folders the finish makes", folder / "a" / "b" / "deep.cpr", nullptr, large},
    };
    // The permissions of a file written at once (0644 under the umask).
    PlatformFileIO::writeDurably(bytesOf("x"), folder / "reference");
    const auto permissions = fs::status(folder / "reference").permissions();
    for (const DurableWay way : kDurableWays) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(nameOf(way)) + ", " + c.name);
            fs::remove_all(folder);
            fs::create_directories(folder);
            if (c.before) PlatformFileIO::writeDurably(std::span<const std::byte>(*c.before), c.target);
            writeDurablyThe(way, c.bytes, c.target, [&] {
                // The caller reads the same bytes meanwhile: nothing is published yet.
                if (c.before) EXPECT_EQ(PlatformFileIO::readFile(c.target), *c.before);
                else EXPECT_FALSE(fs::exists(c.target));
            });
            EXPECT_TRUE(PlatformFileIO::readFile(c.target) == c.bytes);
            EXPECT_EQ(namesIn(c.target.parent_path()), std::vector<std::string>{c.target.filename().string()});
            EXPECT_EQ(fs::status(c.target).permissions(), permissions);
        }
    }
}

// A write begun beside and then given up, by its abandon, by going out of scope or by
// being replaced with another, leaves the destination as it was, no temporary and no
// folder it would have made, as soon as it is given up; an abandon after a finish
// changes nothing.
TEST_F(PlatformFileIOTest, AnAbandonedDurableWriteBesideLeavesEverythingAsItWas) {
    const auto large = patternedBytes(PlatformFileIO::kWritebackPieceBytes + 5);
    const auto other = bytesOf("other");  // the bytes stay until the write is over
    const fs::path target = folder / "song.cpr";
    const fs::path deep = folder / "a" / "b" / "deep.cpr";
    const auto asItWas = [&](std::vector<std::string> names) {
        EXPECT_EQ(readPlain(target), "old content");
        EXPECT_EQ(namesIn(folder), names);
    };
    struct Case {
        const char* name;
        std::function<void(bool onItsOwnThread)> giveUp;
    };
    const std::vector<Case> cases = {
        {"abandoned", [&](bool thread) {
             PlatformFileIO::DurableWriteBeside write(large, target, thread);
             write.abandon();
             asItWas({"song.cpr"});
             write.abandon();
         }},
        {"out of scope unfinished", [&](bool thread) { PlatformFileIO::DurableWriteBeside write(large, target, thread); }},
        {"replaced by another abandoned", [&](bool thread) {
             PlatformFileIO::DurableWriteBeside write(large, target, thread);
             write = PlatformFileIO::DurableWriteBeside(other, deep, thread);
             asItWas({"song.cpr"});  // the other makes its folders only at its finish
         }},
        {"moved and abandoned", [&](bool thread) {
             PlatformFileIO::DurableWriteBeside write(large, target, thread);
             PlatformFileIO::DurableWriteBeside moved(std::move(write));
             moved.abandon();
             asItWas({"song.cpr"});
         }},
        {"in folders it would make", [&](bool thread) {
             PlatformFileIO::DurableWriteBeside write(large, deep, thread);
             write.abandon();
             asItWas({"song.cpr"});
         }},
    };
    for (const bool onItsOwnThread : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(onItsOwnThread ? "on a thread, " : "at finish, ") + c.name);
            writePlain(target, "old content");
            c.giveUp(onItsOwnThread);
            asItWas({"song.cpr"});
        }
    }
    const auto fresh = bytesOf("new");
    PlatformFileIO::DurableWriteBeside write(fresh, target);
    write.finish();
    write.abandon();
    EXPECT_EQ(readPlain(target), "new");
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"song.cpr"});
}

// Each failure of a durable write is the same, whichever way it is made: the same error
// and message from the finish, the earlier file kept and no temporary left. A write on a
// thread meets them there (the limits are the process's) and reports them at its finish.
TEST_F(PlatformFileIOTest, ADurableWriteBesideFailsAsTheWriteAtOnce) {
    const fs::path target = folder / "song.cpr";
    const auto large = patternedBytes(2 * PlatformFileIO::kWritebackPieceBytes);
    struct Case {
        const char* name;
        std::function<void()> prepare;
        fs::path target;
        int fileSizeLimit = 0;    // RLIMIT_FSIZE while the write runs, when not 0
        bool noDescriptor = false;  // no descriptor left while the write runs
    };
    const std::vector<Case> cases = {
        {"the file size limit past the first writeback piece", [] {}, target,
         static_cast<int>(PlatformFileIO::kWritebackPieceBytes + 4096)},
        {"the file size limit before any writeback", [] {}, target, 4096},
        {"no descriptor for the temporary", [] {}, target, 0, true},
        {"a named pipe at the destination", [&] { ASSERT_EQ(mkfifo((folder / "pipe.cpr").c_str(), 0600), 0); },
         folder / "pipe.cpr"},
        {"a folder at the destination", [&] { fs::create_directory(folder / "taken.cpr"); }, folder / "taken.cpr"},
        {"a file where the folder should be", [&] { writePlain(folder / "plain", "x"); }, folder / "plain" / "s.cpr"},
    };
    for (const auto& c : cases) {
        std::string atOnce;
        for (const DurableWay way : kDurableWays) {
            SCOPED_TRACE(std::string(c.name) + ", " + nameOf(way));
            fs::remove_all(folder);
            fs::create_directories(folder);
            writePlain(target, "old content");
            c.prepare();
            const auto before = namesIn(folder);
            std::string message;
            {
                const auto previous = std::signal(SIGXFSZ, SIG_IGN);
                std::optional<ScopedLimit> sizeLimit;
                if (c.fileSizeLimit != 0) sizeLimit.emplace(RLIMIT_FSIZE, static_cast<rlim_t>(c.fileSizeLimit));
                std::optional<ScopedLimit> descriptors;
                if (c.noDescriptor) {
                    const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);  // the lowest free descriptor
                    close(probe);
                    descriptors.emplace(RLIMIT_NOFILE, static_cast<rlim_t>(probe));
                }
                try {
                    writeDurablyThe(way, large, c.target);
                    message = "no error";
                } catch (const PlatformFileIO::Failure& e) {
                    message = std::string("file: ") + e.what();
                } catch (const PlatformFileSystem::Failure& e) {
                    message = std::string("folder: ") + e.what();
                } catch (const PlatformAtomicReplace::Failure& e) {
                    message = std::string("replace: ") + e.what();
                }
                std::signal(SIGXFSZ, previous);
            }
            if (way == DurableWay::atOnce) {
                EXPECT_NE(message, "no error");
                atOnce = message;
            } else {
                EXPECT_EQ(message, atOnce);
            }
            EXPECT_EQ(readPlain(target), "old content");
            EXPECT_EQ(namesIn(folder), before);
        }
    }
}

TEST_F(PlatformFileIOTest, ReadFileReturnsContentOrNamesThePath) {
    writePlain(folder / "empty", "");
    writePlain(folder / "data.bin", std::string("a\0b", 3));
    const std::pair<fs::path, std::string> refused[] = {
        {folder / "missing.ptx", ""},
        {folder, ": it is a folder, not a regular file"},
    };
    for (const WholeRead read : kWholeReads) {
        SCOPED_TRACE(nameOf(read));
        EXPECT_TRUE(readWhole(read, folder / "empty").empty());
        EXPECT_EQ(readWhole(read, folder / "data.bin"), std::string("a\0b", 3));
        for (const auto& [bad, reason] : refused) {
            SCOPED_TRACE(bad.string());
            try {
                readWhole(read, bad);
                ADD_FAILURE() << "no error";
            } catch (const PlatformFileIO::Failure& e) {
                EXPECT_EQ(e.kind, PlatformFileIO::Failure::Kind::readFailed);
                EXPECT_EQ(e.what(), "Could not read file: " + bad.string() + reason);
            }
        }
    }
    for (const auto& [bad, reason] : refused) {
        SCOPED_TRACE(bad.string());
        EXPECT_FALSE(PlatformFileIO::isReadable(bad));
        EXPECT_EQ(PlatformFileIO::openFile(bad, "rb"), nullptr);
    }
    EXPECT_TRUE(PlatformFileIO::isReadable(folder / "empty"));
}

// A device would be read without end and a pipe waited on for ever: neither is
// read at all. Should a call wait, a helper thread writes into the pipe after a
// while, so a fault fails the test instead of hanging it.
TEST_F(PlatformFileIOTest, FilesThatAreNotRegularAreRefusedWithoutReadingOrWaiting) {
    const fs::path fifo = folder / "session.rpp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path silentFifo = folder / "silent.rpp";
    ASSERT_EQ(mkfifo(silentFifo.c_str(), 0600), 0);
    const int silentWriter = open(silentFifo.c_str(), O_RDWR | O_CLOEXEC);  // holds it open, writes nothing
    ASSERT_GE(silentWriter, 0);
    const fs::path device = folder / "zero.rpp";
    fs::create_symlink("/dev/zero", device);
    const std::pair<fs::path, std::string> cases[] = {
        {fifo, "it is a named pipe, not a regular file"},
        {silentFifo, "it is a named pipe, not a regular file"},
        {device, "it is a device, not a regular file"},
        {"/dev/null", "it is a device, not a regular file"},
    };
    // Should a call wait for a writer, this thread becomes one after a while, so a
    // fault fails the test instead of hanging it.
    std::atomic<bool> finished{false};
    std::atomic<bool> rescued{false};
    std::thread rescuer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (std::chrono::steady_clock::now() < deadline)
                continue;
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                rescued = true;
                close(fd);
            }
        }
    });
    const bool readable = PlatformFileIO::isReadable(fifo);
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(PlatformFileIO::openFile(path, "rb"), nullptr);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_THROW(PlatformFileSystem::copyFile(path, folder / "copy.wav"), PlatformFileSystem::Failure);
        EXPECT_FALSE(fs::exists(folder / "copy.wav"));
        for (const WholeRead read : kWholeReads) {
            try {
                readWhole(read, path);
                ADD_FAILURE() << "no error";
            } catch (const PlatformFileIO::Failure& e) {
                EXPECT_EQ(e.what(), "Could not read file: " + path.string() + ": " + reason);
            }
        }
    }
    finished = true;
    rescuer.join();
    close(silentWriter);
    EXPECT_FALSE(rescued);
    EXPECT_TRUE(readable);
}

// Only the bytes present when the file was opened are read; a file cut short
// meanwhile is an error, never zeros; a cancel stops a large read between pieces.
TEST_F(PlatformFileIOTest, ReadsTheSizeAtOpenAndHonoursACancel) {
    const fs::path path = folder / "large.bin";
    // Large enough for the large-page advice and several read pieces; the pattern
    // shows a piece read to the wrong place.
    std::string content(9u << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i % 251);
    writePlain(path, content);
    ConversionCancellationToken token;
    token.cancel();
    for (const WholeRead read : kWholeReads) {
        SCOPED_TRACE(nameOf(read));
        EXPECT_THROW(readWhole(read, path, &token), ConversionCancellationError);
        EXPECT_TRUE(readWhole(read, path) == content);
    }
    // Storage that is not zeroed may be the freed room of the read before: a
    // shorter file read after a longer one holds its own bytes alone.
    const fs::path shorter = folder / "shorter.bin";
    const std::string shorterContent((5u << 20) + 3, 'z');
    writePlain(shorter, shorterContent);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(readWhole(WholeRead::uninitialised, path).size(), content.size());
        EXPECT_TRUE(readWhole(WholeRead::uninitialised, shorter) == shorterContent);
    }

    // The memory limit makes the buffer of a 4 GiB sparse file impossible to get.
    const fs::path huge = folder / "huge.rpp";
    {
        std::ofstream out(huge, std::ios::binary);
    }
    fs::resize_file(huge, std::uint64_t{4} << 30);
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{.rlim_cur = 1u << 30, .rlim_max = 1u << 30};
        setrlimit(RLIMIT_AS, &limit);
        const std::string want =
            "Could not read file: " + huge.string() + ": not enough memory for its 4294967296 bytes";
        for (const WholeRead read : kWholeReads) {
            try {
                readWhole(read, huge);
                _exit(1);
            } catch (const PlatformFileIO::Failure& e) {
                if (e.what() != want) _exit(2);
            }
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(PlatformFileIOTest, SeeksPastFourGibibytes) {
    const fs::path path = folder / "sparse.bin";
    writePlain(path, "x");
    const PlatformFileIO::UniqueFile stream(PlatformFileIO::openFile(path, "rb"));
    ASSERT_NE(stream, nullptr);
    const std::int64_t offset = (std::int64_t{5} << 30) + 7;
    ASSERT_EQ(PlatformSeek::seekToOffset(stream.get(), offset), 0);
    EXPECT_EQ(ftello(stream.get()), offset);
}

}  // namespace
