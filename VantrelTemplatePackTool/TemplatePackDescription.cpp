/*
 * Builds the description by holding a pack's templates against a table of what each kind of
 * content needs. The describe function prints the pack's origin and its templates, then picks the
 * table for the pack's target and lets kinds split it into what can and cannot be written.
 * Families with open-ended ids, such as sends and inserts, have no table rows; they are found by
 * id prefix and listed by the rest of the id. Nothing here checks a template's bytes except the
 * closing test of the empty session, so templates must be marked unusable before the pack gets
 * here.
 */
#include "VantrelTemplatePackTool/TemplatePackDescription.h"

#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <vector>

namespace TemplatePackDescription {

namespace {

// One kind of thing a session may hold: the templates it needs, and what to save
// in the application to get them.
struct Kind {
    // Printed as the entry's text in whichever list the kind lands.
    std::string what;
    // Template ids that must all be usable; one missing id puts the kind among those that cannot
    // be written.
    std::vector<std::string> needs;
    // Completes the sentence "save ...", so it has to read as its object.
    std::string toGet;
};

bool usable(const TemplatePack& pack, std::string_view id) { return TemplatePacks::findAvailable(pack, id) != nullptr; }

// Gives the ids with the prefix cut off, in pack order: "ptx.send.A" under "ptx.send." gives "A".
// Templates marked unusable are left out, so an empty result can also mean that the pack holds
// some but none can be used.
std::vector<std::string> withPrefix(const TemplatePack& pack, std::string_view prefix) {
    std::vector<std::string> ids;
    for (const auto& t : pack.templates)
        if (t.id.starts_with(prefix) && !t.unavailableReason) ids.push_back(t.id.substr(prefix.size()));
    return ids;
}

// "a" and "b" give "a, b"; no items give an empty string, which is why callers print their own
// text for an empty list.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// Each kind names the empty session among its needs, because nothing can be written without it: a
// pack lacking that one template can write none of these, however many others it holds.
std::vector<Kind> proToolsKinds() {
    const std::string session(PTXTemplateCatalog::kSessionEmpty);
    std::vector<Kind> kinds = {
        {"sessions (the session's rate, depth, frame rate, start and length; tempo changes and meter changes)",
         {session}, "an empty session (no tracks)"},
        {"markers", {session, std::string(PTXTemplateCatalog::kMarkerRow)}, "a session holding a marker"},
        {"audio files in the pool, clips and clip fades", {session, "ptx.base.001", "ptx.base.002", "ptx.base.008"},
         "a session whose pool holds one audio file (or more: the first is taken)"},
        {"MIDI tracks", {session, "ptx.midi.container"}, "a session holding a MIDI track"},
        {"Instrument tracks", {session, "ptx.instrument.container"},
         "a session holding an Instrument track without inserts or comments"},
        {"video tracks and video files", {session, "ptx.track.video.container", "ptx.view.video", "ptx.video.file"},
         "a session holding a video track with a video file"},
        {"folder tracks", {session, "ptx.track.folder.container", "ptx.view.folder"}, "a session holding a basic folder track"},
    };
    // Audio tracks of every format share "ptx.view.audio", so its absence moves all of them to the
    // second list, while aux tracks need only the session and their own template.
    for (const auto& format : PTXTemplateCatalog::channelFormats()) {
        kinds.push_back({format + " audio tracks", {session, PTXTemplateCatalog::automationId(format), "ptx.view.audio"},
                         "a session holding a " + format + " audio track"});
        kinds.push_back({format + " aux tracks", {session, PTXTemplateCatalog::auxId(format)},
                         "a session holding a " + format + " aux input track"});
    }
    return kinds;
}

// The counterpart for "cpr" packs, with the base project needed by every kind. The ids must match
// those the project builder looks up, so most come from its constants.
std::vector<Kind> steinbergKinds() {
    const std::string base(CPRProjectBuilder::kBaseTemplate);
    std::vector<Kind> kinds = {
        {"projects (rate, tempo, time signatures, markers)", {base}, "any project (its tracks are taken out)"},
        {"tempo changes", {base, std::string(CPRProjectBuilder::kTempoTemplate)}, "a project whose tempo track has several tempos"},
        {"tempo ramps", {base, std::string(CPRProjectBuilder::kTempoRampTemplate)}, "a project whose tempo track has a ramp"},
        {"audio clips, fades and pool files",
         {base, std::string(CPRProjectBuilder::kClipDeclarationTemplate), std::string(CPRProjectBuilder::kClipForm2Template)},
         "a project with audio events on an audio track"},
        {"MIDI tracks", {base, "_MIDI_TRACK"}, "a project holding a MIDI track"},
        {"instrument tracks", {base, "_INSTR_TRACK"}, "a project holding an instrument track"},
        {"video tracks", {base, "_EMPTY_VIDEO_TRACK"}, "a project holding a video track"},
    };
    // A format for which the builder names no template gets no entry at all, neither as writable
    // nor as lacking.
    for (const auto format : CPRProjectBuilder::audioTrackFormats())
        if (const auto id = CPRProjectBuilder::audioTrackTemplateFor(format))
            kinds.push_back({std::string(format) + " audio tracks", {base, std::string(*id)},
                             "a project holding a " + std::string(format) + " audio track without events"});
    return kinds;
}

// Lists unusable templates too, with the reason in brackets at the end. Origin details are
// optional and are skipped one by one when absent.
void templates(std::ostream& out, const TemplatePack& pack) {
    out << "Templates (" << pack.templates.size() << "):\n";
    for (const auto& t : pack.templates) {
        out << "  " << t.id << ": " << t.bytes.size() << " bytes";
        if (!t.origin.session.empty()) out << " from " << t.origin.session;
        if (t.origin.offset) out << " at byte " << *t.origin.offset;
        if (t.origin.contentType) {
            // A value up to 0xffff takes six characters and the terminator; 0x2a is padded to
            // "0x002a".
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%04x", *t.origin.contentType);
            out << " (block " << hex << ")";
        }
        if (!t.origin.note.empty()) out << ": " << t.origin.note;
        if (t.unavailableReason) out << " [unusable: " << *t.unavailableReason << "]";
        out << "\n";
    }
}

void kinds(std::ostream& out, const TemplatePack& pack, const std::vector<Kind>& all) {
    // Both lists point into the caller's table, which therefore has to outlive this call. Each
    // kind lands in exactly one list, and the table's order is kept.
    std::vector<const Kind*> can, cannot;
    for (const auto& k : all)
        (std::all_of(k.needs.begin(), k.needs.end(), [&](const auto& id) { return usable(pack, id); }) ? can : cannot).push_back(&k);
    out << "Can write:\n";
    if (can.empty()) out << "  nothing\n";
    for (const auto* k : can) out << "  " << k->what << "\n";
    out << "Cannot write (save this in the application, then harvest it with the other sessions):\n";
    if (cannot.empty()) out << "  nothing\n";
    for (const auto* k : cannot) {
        // Cannot end up empty, as the same test put the kind in this list. With the session
        // present but no marker row, the markers entry names the marker row alone.
        std::vector<std::string> lacking;
        for (const auto& id : k->needs)
            if (!usable(pack, id)) lacking.push_back(id);
        out << "  " << k->what << ": save " << k->toGet << " (the pack lacks " << joined(lacking) << ")\n";
    }
}

}  // namespace

std::string describe(const TemplatePack& pack) {
    std::ostringstream out;
    // A target other than the two known ones is printed as it stands, and the report then ends
    // after the templates.
    out << "Pack " << pack.name << ": for the " << (pack.target == "ptx" ? "Pro Tools" : pack.target == "cpr" ? "Cubase/Nuendo" : pack.target)
        << " writer; templates of " << (pack.profile.product.empty() ? "an unnamed application" : pack.profile.product);
    if (!pack.profile.version.empty()) out << " " << pack.profile.version;
    if (!pack.profile.platform.empty()) out << " (" << pack.profile.platform << ")";
    out << "\n";
    if (!pack.provenance.harvester.empty())
        out << "Harvested by " << pack.provenance.harvester << " on " << pack.provenance.date << " from "
            << pack.provenance.sources.size() << " files:\n";
    for (const auto& s : pack.provenance.sources) out << "  " << s.name << " (SHA-256 " << s.sha256 << ")\n";
    templates(out, pack);
    if (pack.target == "ptx") {
        kinds(out, pack, proToolsKinds());
        // Widths and formats combine too freely for a table, so the pack's own ids tell which
        // sends it offers.
        const auto sends = withPrefix(pack, "ptx.send.");
        out << "Sends (source width_destination format code): " << (sends.empty() ? "none: save a session with a send" : joined(sends)) << "\n";
        const auto inserts = withPrefix(pack, "ptx.insert.slot.");
        out << "Plug-in inserts (written with LX_ENABLE_PLUGIN_INSERTS=1): "
            << (inserts.empty() ? "none: save a session with the plug-in inserted" : joined(inserts)) << "\n";
        // Asked only when the empty session is available; otherwise the list above already names
        // it as lacking. A fault found here overrides the entries under "Can write", since those
        // checked only that the templates are usable.
        if (TemplatePacks::findAvailable(pack, PTXTemplateCatalog::kSessionEmpty))
            if (auto fault = PTXSessionBuilder::emptyTemplateFault(pack))
                out << "The empty session cannot be built on: " << *fault << "\n";
    } else if (pack.target == "cpr") {
        kinds(out, pack, steinbergKinds());
        // As with sends, the ids found in the pack are the list of formats on offer.
        const auto groups = withPrefix(pack, "_GROUP_TRACK_");
        const auto fx = withPrefix(pack, "_FX_TRACK_");
        out << "Group tracks: " << (groups.empty() ? "none: save a project with a group track" : joined(groups)) << "\n";
        out << "FX tracks: " << (fx.empty() ? "none: save a project with an FX track" : joined(fx)) << "\n";
    }
    return out.str();
}

}  // namespace TemplatePackDescription
