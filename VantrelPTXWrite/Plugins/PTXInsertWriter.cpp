/*
 * Settles which inserts of the session description can be written and ties their slots to entries
 * in the session's plug-in lists. Inserts without a fitting track go first; for the rest, the
 * declaration and settings bytes are looked up, added once per distinct content to a copy of the
 * session, and their positions written into the slot bodies. The outcome replaces the inserts in
 * the description and the slot bodies in the layout plan, so both hold the same set. An insert
 * that is dropped leaves a note instead of stopping the build.
 */
#include "VantrelPTXWrite/Plugins/PTXInsertWriter.h"

#include "VantrelPTXWrite/Plugins/PTXInsertDeclInjector.h"
#include "VantrelPTXWrite/Plugins/PTXInsertGeneric.h"
#include "VantrelPTXWrite/Plugins/PTXInsertSlotWriter.h"

#include <algorithm>

namespace PTXInsertWriter {
namespace {

using Bytes = std::vector<std::byte>;

// An insert on its way to being written. The pointers own nothing: they lead into the
// description's record lists or the template pack, which must stay unchanged while a Pending is in
// use. Null settings in a queued insert mean that the slot needs no settings record.
struct Pending {
    std::string track;
    PTXInsertSlotBody insert;
    const Bytes* maker = nullptr;
    const Bytes* settings = nullptr;
};

// Slots count from 0 in the data and from 1 in the notes, so slot 0 is reported as slot 1.
std::string where(const std::string& track, std::int64_t slot) {
    return "The insert in slot " + std::to_string(slot + 1) + " of " +
           (track == kPTXMasterInsertsKey ? std::string("the master") : "track '" + track + "'");
}

std::string where(const Pending& p) { return where(p.track, p.insert.slot); }

// An absent, negative or too large index gives null, which the caller takes as the cue to ask the
// template pack.
template <typename T>
const T* at(const std::vector<T>& list, const std::optional<std::int64_t>& index) {
    if (!index || *index < 0 || *index >= static_cast<std::int64_t>(list.size())) return nullptr;
    return &list[static_cast<std::size_t>(*index)];
}

// Compares contents rather than pointers, so inserts with equal records share one entry. The order
// is that of first appearance, and null members are skipped. The member pointer lets one function
// serve both declarations and settings.
std::vector<Bytes> distinct(const std::vector<Pending>& pending, const Bytes* Pending::*member) {
    std::vector<Bytes> out;
    for (const auto& p : pending)
        if (const Bytes* b = p.*member; b && std::find(out.begin(), out.end(), *b) == out.end()) out.push_back(*b);
    return out;
}

// The two vectors run in parallel: positions[i] is where list[i] ended up in the session. The
// bytes must occur in the list, since the result of the search is used as an index unchecked.
std::uint16_t positionOf(const std::vector<Bytes>& list, const std::vector<std::uint16_t>& positions, const Bytes& b) {
    return positions[static_cast<std::size_t>(std::find(list.begin(), list.end(), b) - list.begin())];
}

// The pack's template of a plug-in, by the codes of the slot's state chunk.
const Bytes* packed(const TemplatePack& pack, std::string_view family, std::span<const std::byte> slot) {
    const auto codes = PTXInsertGeneric::chunkCodes(slot);
    if (!codes) return nullptr;
    const auto* entry = TemplatePacks::findAvailable(pack, std::string(family) + PTXInsertGeneric::codesKey(*codes));
    return entry ? &entry->bytes : nullptr;
}

}  // namespace

std::function<void(const PTXPluginDeclarationStep&, PTXRandomSource&)> hook(const TemplatePack& pack) {
    return [&pack](const PTXPluginDeclarationStep& state, PTXRandomSource&) {
        dropUnplaced(state);
        declareInserts(state, pack);
    };
}

void dropUnplaced(const PTXPluginDeclarationStep& state) {
    auto& inserts = state.spec.insertsByTrack;
    for (auto it = inserts.begin(); it != inserts.end();) {
        const auto& [track, list] = *it;
        // The key is named once more for the lambda: clang 14 cannot capture a structured binding.
        const auto& trackName = it->first;
        const auto row = std::find_if(state.plan.trackRows.begin(), state.plan.trackRows.end(),
                                      [&](const auto& r) { return r.name == trackName; });
        // An empty reason means that the insert list can stay.
        std::string reason;
        if (row == state.plan.trackRows.end())
            reason = track == kPTXMasterInsertsKey ? "a session written here has no master fader to hold it."
                                       : "the written session has no track of that name.";
        else if (!PTXInsertSlotWriter::carries(row->kind))
            reason = "inserts are written on audio, aux and Instrument tracks only, not on " +
                     (row->kind.empty() ? std::string("this track") : row->kind + " tracks") + ".";
        if (reason.empty()) {
            ++it;
            continue;
        }
        // The notes come before the erase, because track and list refer into the map node that it
        // destroys.
        for (const auto& insert : list) state.notes.push_back(where(track, insert.slot) + " was not written: " + reason);
        // The layout plan carries its own copy of the slot bodies, so clearing the description
        // alone would still have them placed.
        if (row != state.plan.trackRows.end()) row->insertPayloads.clear();
        it = inserts.erase(it);
    }
}

void declareInserts(const PTXPluginDeclarationStep& state, const TemplatePack& pack) {
    auto& spec = state.spec;
    std::vector<Pending> pending;
    for (const auto& [track, list] : spec.insertsByTrack)
        for (const auto& insert : list) {
            Pending p{.track = track,
                      .insert = insert,
                      .maker = at(spec.pluginMakerRecords, insert.makerRecord),
                      .settings = at(spec.pluginSettingsEntries, insert.settingsEntry)};
            // A record from the description takes precedence; the pack is asked when the
            // description has none.
            if (!p.maker) p.maker = packed(pack, "ptx.insert.declaration.", insert.body);
            // A slot without a settings index, or with 0xFFFF, needs no settings record. Any other
            // index must lead to one, or the insert is dropped below.
            const auto sourceSettings = PTXInsertGeneric::settingsIndex(insert.body);
            if (!p.settings && sourceSettings && *sourceSettings != 0xFFFF)
                p.settings = packed(pack, "ptx.insert.settings.", insert.body);
            if (!p.maker) {
                state.notes.push_back(where(p) + " was not written: neither the session description nor the template pack holds its plug-in declaration.");
            } else if (!p.settings && sourceSettings && *sourceSettings != 0xFFFF) {
                state.notes.push_back(where(p) + " was not written: its settings record is not in the session description.");
            } else {
                pending.push_back(std::move(p));
            }
        }

    // The lists are extended in a copy, so a failure in either one leaves the session as it was.
    auto session = state.session;
    const auto makers = distinct(pending, &Pending::maker);
    const auto settings = distinct(pending, &Pending::settings);
    using Positions = std::optional<std::vector<std::uint16_t>>;
    const auto makerPositions = pending.empty() ? Positions{} : PTXInsertDeclInjector::appendDeclarations(session, makers);
    // Without settings records the result is an empty list rather than nothing, because nothing
    // would read as a failure below and drop all the inserts.
    const auto settingsPositions = settings.empty() ? Positions(std::vector<std::uint16_t>{})
                                                    : PTXInsertDeclInjector::fillUsedPluginList(session, settings);
    std::map<std::string, std::vector<PTXInsertSlotBody>> written;
    if (pending.empty()) {
        // Nothing left to declare: the session keeps its lists as they are.
    } else if (!makerPositions || !settingsPositions) {
        for (const auto& p : pending)
            state.notes.push_back(where(p) +
                                  " was not written: the session template's plug-in catalogue or settings list has a "
                                  "layout this writer does not know.");
    } else {
        // Say three inserts use the declarations A, A and B, and the injector returns the
        // positions 7 and 8: the slots then receive 7, 7 and 8.
        for (auto& p : pending) {
            auto body = PTXInsertGeneric::setSlotField2626(p.insert.body, positionOf(makers, *makerPositions, *p.maker));
            if (body && p.settings)
                body = PTXInsertGeneric::setSlotField2613(*body, positionOf(settings, *settingsPositions, *p.settings));
            // Either rebinding step may have failed, the second being tried only after the first
            // succeeded. The original body is still in place here, since it is replaced only once
            // both are done.
            if (!body) {
                state.notes.push_back(where(p) +
                                      " was not written: its slot has no place for the declaration or settings index.");
                continue;
            }
            p.insert.body = std::move(*body);
            written[p.track].push_back(std::move(p.insert));
        }
        // The extended copy takes effect here, once the slot bodies that refer to its new
        // positions are ready.
        state.session = std::move(session);
    }
    // Copied rather than moved, because the loop below still reads from it.
    spec.insertsByTrack = written;
    for (auto& row : state.plan.trackRows) {
        // Each row is cleared, even one without surviving inserts, so that no body with an index
        // from the source session remains.
        row.insertPayloads.clear();
        if (const auto found = written.find(row.name); found != written.end())
            for (const auto& insert : found->second) row.insertPayloads.emplace_back(insert.slot, insert.body);
    }
}

}  // namespace PTXInsertWriter
