/*
 * Builds a session by filling a table with one writer per step and passing it, with the spec, to
 * the session builder. The lambdas fit each writer to the signature the table expects and supply
 * what the step state does not carry, such as the template pack and the set of created files. They
 * capture parameters and locals of the call by reference, so the table must not outlive it.
 */
#include "VantrelPTXTarget/PTXSessionBuilderAssembler.h"

#include "VantrelCore/Platform/PlatformMemory.h"

#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"
#include "VantrelPTXWrite/Mixer/PTXIOCatalogWriter.h"
#include "VantrelPTXWrite/Mixer/PTXSendWriter.h"
#include "VantrelPTXWrite/Mixer/PTXTrackAutomation.h"
#include "VantrelPTXWrite/Mixer/PTXTrackRoutingWriter.h"
#include "VantrelPTXWrite/Playlists/PTXPlaylistWriter.h"
#include "VantrelPTXWrite/Pool/PTXClipSessionWriter.h"
#include "VantrelPTXWrite/Pool/PTXPoolSessionWriter.h"
#include "VantrelPTXWrite/Plugins/PTXInsertSlotWriter.h"
#include "VantrelPTXWrite/Plugins/PTXInsertWriter.h"
#include "VantrelPTXWrite/Session/PTXMIDISessionStep.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelPTXWrite/Tracks/PTXTrackPhase.h"
#include "VantrelPTXWrite/Video/PTXVideoSessionWriter.h"

PTXAssembledSession PTXSessionBuilderAssembler::build(PTXSessionSpec spec,
                                                      const std::filesystem::path& sessionFolder,
                                                      const std::filesystem::path& sessionFile,
                                                      const std::set<std::filesystem::path>& createdFiles) const {
    // One source serves the whole build. With a seed, the identifiers repeat only as long as
    // values are drawn in the same order.
    PTXRandomSource random = seed ? PTXRandomSource::seeded(*seed) : PTXRandomSource::system();
    // A pack given to the constructor is held by pointer only, so its owner must keep it alive for
    // as long as this assembler builds.
    const TemplatePack& templates = pack ? *pack : PTXTemplatePack::shared();
    PTXSessionWriters writers{.io = PTXIOCatalogWriter::writeIO};
    // The pool and clip steps let go of the session's earlier buffer and of
    // what they built it from (at 100,000 clips some 150 MB): those pages go
    // back to the system before the next step, whose larger buffer they would
    // not serve.
    writers.pool = [&](const PTXPoolStep& state, PTXRandomSource& r) {
        PTXPoolSessionWriter::write(state, templates, createdFiles, PTXPoolSessionWriter::diskMedia(), r);
        PlatformMemory::returnFreedHeapPages();
    };
    writers.clips = [&](const PTXClipStep& state, PTXRandomSource& r) {
        PTXClipSessionWriter::write(state, r, templates, createdFiles, PTXPoolSessionWriter::diskMedia());
        PlatformMemory::returnFreedHeapPages();
    };
    writers.pluginDeclarations = PTXInsertWriter::hook(templates);
    // This step takes no random values; the unnamed parameter is there to fit the table's
    // signature.
    writers.folderGraph = [](const PTXFolderGraphStep& state, PTXRandomSource&) { PTXTrackPhase::writeFolderGraph(state); };
    // The routing, send and automation writers are made inside the lambda because they need the
    // notes of the step state, which exists only once the step runs.
    writers.tracks = [&](const PTXTrackStep& state, PTXRandomSource& r) {
        PTXTrackPhase::write(state, r, templates,
                             {.routing = PTXTrackRoutingWriter::writer(state.notes),
                              .sends = PTXSendWriter::writer(templates, state.notes),
                              .automation = PTXAutomationWriter::writer(templates, state.notes),
                              .insertSlots = PTXInsertSlotWriter::perTrack});
    };
    writers.playlists = PTXPlaylistWriter::hook();
    // Works on the table itself instead of returning a single writer, so it is handed the entries
    // set above.
    PTXVideoSessionWriter::install(writers, templates, PTXVideoSessionWriter::diskMovies(),
                                   PTXVideoSessionWriter::diskFrameSizes());
    writers.midiClips = PTXMIDISessionStep::write;
    // The table has to be complete by now. `spec` is moved into the builder and must not be read
    // afterwards.
    PTXSessionBuildResult built =
        PTXSessionBuilder::build(std::move(spec), templates,
                                 PTXSessionBuildOptions{.sessionFolder = sessionFolder.string(),
                                                        .sessionPath = sessionFile.string()},
                                 random, writers);
    return PTXAssembledSession{.bytes = std::move(built.session), .key = built.key, .notes = std::move(built.notes)};
}
