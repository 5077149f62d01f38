/*
 * Turns the arguments into a described pack or a harvested one and reports both to the error
 * stream. The run method sends "describe" to its own path; the rest goes through parse, which
 * yields complete options or has already told the user why not. A harvest checks the output path,
 * gathers the templates, reports where they came from, checks the path again and only then writes.
 * A VantrelError on either path becomes its message and kRefused, while argument mistakes give
 * kUsage.
 */
#include "VantrelTemplatePackTool/TemplatePackCommand.h"

#include "VantrelTemplatePackTool/CPRTemplateHarvest.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"
#include "VantrelTemplatePackTool/TemplatePackDescription.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>

namespace TemplatePackCommand {

namespace {

constexpr const char* kUsageText =
    "usage: Vantrel.TemplatePack harvest --format ptx --out PACK.json SESSION.ptx...\n"
    "       Vantrel.TemplatePack harvest --format cpr --out PACK.json PROJECT.cpr...\n"
    "       Vantrel.TemplatePack describe PACK.json\n"
    "  Harvests the templates of the Pro Tools writer from sessions that Pro Tools saved\n"
    "  (all of one Pro Tools version; an empty session gives the session template), or of\n"
    "  the Cubase/Nuendo writer from RIFF projects that Cubase or Nuendo saved (all of one\n"
    "  version; the first is the base project). \"describe\" says what a pack can write,\n"
    "  what it cannot and what to save to get it.\n";

// Comes out of parse only with all three fields filled and the format either "ptx" or "cpr"; run
// relies on that when it treats whatever is not "cpr" as "ptx".
struct Options {
    std::string format;
    std::filesystem::path out;
    std::vector<std::filesystem::path> sessions;
};

// Returns nothing once the reason is on err, so the caller adds no message. A repeated --format or
// --out replaces the earlier value; sessions keep the order given, which matters for "cpr", where
// the first is the base project.
std::optional<Options> parse(const std::vector<std::string>& args, std::ostream& err) {
    if (args.empty() || args[0] != "harvest") {
        err << kUsageText;
        return std::nullopt;
    }
    Options o;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const auto& a = args[i];
        // The next argument is taken as the value whatever it looks like: "--out --format ptx
        // a.ptx" sets out to "--format", leaves the format empty and ends in the usage text. An
        // option standing last has no value and falls through to the unknown option branch.
        if ((a == "--format" || a == "--out") && i + 1 < args.size()) {
            if (a == "--format") o.format = args[++i];
            else o.out = args[++i];
        } else if (a.rfind("--", 0) == 0) {
            err << "Unknown option " << a << "\n" << kUsageText;
            return std::nullopt;
        } else {
            o.sessions.emplace_back(a);
        }
    }
    // An option given with an empty value counts as missing too.
    if (o.format.empty() || o.out.empty() || o.sessions.empty()) {
        err << kUsageText;
        return std::nullopt;
    }
    // The match is exact, so "PTX" is refused.
    if (o.format != "ptx" && o.format != "cpr") {
        err << "Format '" << o.format << "' cannot be harvested; only 'ptx' and 'cpr' can.\n";
        return std::nullopt;
    }
    return o;
}

// The text takes 20 characters and the terminator for a four-digit year, well within the buffer.
std::string nowUTC() {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// The mode comes from stat, which follows links, so a link to a folder is called a folder.
const char* kindOfNonRegularFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

// Resolves links in the part of the path that exists and normalises the rest, so it also works for
// an output still to be created. On an error the path stays as typed, and the comparison is then
// one of spelling.
std::filesystem::path canonicalOrAsGiven(const std::filesystem::path& path) {
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical;
}

// Refuses an output that the durable write's rename would put the pack in the
// place of, to the user's loss: an input session (the same file by device and
// inode, through a link or another name, or the same canonical path), or what is
// no regular file (links followed). A name that does not exist yet is fine.
void refuseUnsafeOutput(const Options& o) {
    using Code = TemplatePackCommandError::Code;
    const auto out = o.out.string();
    struct stat output {};
    const bool exists = ::stat(o.out.c_str(), &output) == 0;
    if (exists && !S_ISREG(output.st_mode))
        throw TemplatePackCommandError(Code::outputNotRegular,
                                       "Output " + out + " is " + kindOfNonRegularFile(output.st_mode) +
                                           ", not a regular file; the pack is not written in its place.");
    const auto outCanonical = canonicalOrAsGiven(o.out);
    for (const auto& session : o.sessions) {
        struct stat input {};
        // The output's fields mean something only after its stat succeeded, hence "exists" comes
        // first. The device is compared as well because inode numbers repeat between file systems.
        const bool sameFile = exists && ::stat(session.c_str(), &input) == 0 && input.st_dev == output.st_dev &&
                              input.st_ino == output.st_ino;
        if (sameFile || canonicalOrAsGiven(session) == outCanonical)
            throw TemplatePackCommandError(Code::outputIsInput, "Output " + out + " is the input session " +
                                                                    session.string() +
                                                                    "; the pack is not written over it.");
    }
}

}  // namespace

// Describes a pack file; the Pro Tools writer's shape checks mark what it cannot use.
int describe(const std::vector<std::string>& arguments, std::ostream& err) {
    // The word "describe" is itself the first argument, so one pack file makes two.
    if (arguments.size() != 2) {
        err << kUsageText;
        return kUsage;
    }
    try {
        auto pack = TemplatePackCodec::readFile(arguments[1]);
        // Must come before the description, which reads the marks to sort what can be written from
        // what cannot. The marks stay in this copy; the pack file is not rewritten.
        if (pack.target == "ptx") PTXTemplatePack::applyShapeChecks(pack);
        err << TemplatePackDescription::describe(pack);
        return 0;
    } catch (const VantrelError& e) {
        err << e.what() << "\n";
        return kRefused;
    }
}

// "describe" is handled before parse, since parse takes no first word but "harvest".
int run(const std::vector<std::string>& arguments, std::ostream& err) {
    if (!arguments.empty() && arguments[0] == "describe") return describe(arguments, err);
    const auto options = parse(arguments, err);
    if (!options) return kUsage;
    try {
        // Checked again before the write: the harvest takes a while.
        refuseUnsafeOutput(*options);
        if (options->format == "cpr") {
            const auto pack = CPRTemplateHarvest::harvest(options->sessions, nowUTC());
            for (const auto& t : pack.templates) {
                err << "Template " << t.id << ": " << t.origin.session;
                if (t.origin.offset) err << " at byte " << *t.origin.offset;
                if (!t.origin.note.empty()) err << " (" << t.origin.note << ")";
                err << "\n";
            }
            // The template lines are already printed here, so a refusal at this point follows them
            // and still leaves nothing written.
            refuseUnsafeOutput(*options);
            TemplatePackCodec::writeFile(pack, options->out);
            err << "Wrote " << options->out.string() << ": " << pack.templates.size() << " templates of "
                << pack.profile.product << " " << pack.profile.version << " from " << options->sessions.size()
                << " projects\n";
            return 0;
        }
        const auto harvest = PTXTemplateHarvest::harvest(options->sessions, nowUTC());
        for (const auto& choice : harvest.choices) {
            err << "Template " << choice.templateId << ": " << choice.origin.session;
            if (choice.origin.offset) err << " at byte " << *choice.origin.offset;
            if (!choice.origin.note.empty()) err << " (" << choice.origin.note << ")";
            err << "\n";
            for (const auto& p : choice.passedOver) err << "  passed over " << p << "\n";
        }
        for (const auto& note : harvest.notes) err << "Note: " << note << "\n";
        // These strings are only reported: the pack is written below just as the harvest returned
        // it.
        if (!harvest.personalStrings.empty()) {
            err << "Personal strings in the pack (paths of the user who saved the sessions):\n";
            for (const auto& p : harvest.personalStrings)
                err << "  template '" << p.templateId << "' at byte " << p.offset << ": " << p.text << "\n";
        }
        refuseUnsafeOutput(*options);
        // The "Wrote" line comes after this call, so it appears only when the write did not throw.
        TemplatePackCodec::writeFile(harvest.pack, options->out);
        const auto& profile = harvest.pack.profile;
        err << "Wrote " << options->out.string() << ": " << harvest.pack.templates.size() << " templates of "
            << profile.product << " " << profile.version << " (" << profile.platform << ") from "
            << options->sessions.size() << " sessions\n";
        return 0;
    } catch (const VantrelError& e) {
        err << e.what() << "\n";
        return kRefused;
    }
}

}  // namespace TemplatePackCommand
