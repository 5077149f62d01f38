#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The content types of the Pro Tools block format (the 16-bit field at offset 7
// of every block header) shared by the session reader and writer, with the byte
// constants of the format. Values are compared as whole 16-bit numbers; the file
// stores them little-endian.
namespace PTXContentType {

// Block inside a timeline row that groups further timeline items (0x1050).
inline constexpr std::uint16_t timelineItemGroup = 0x0031;
// One audio file descriptor of the pool, a row under 0x103a inside 0x1004 (block type 7 or 9).
inline constexpr std::uint16_t poolFileDescriptor = 0x1003;
// Owner of the audio pool file metadata (0x103a name table and 0x1003 descriptors).
inline constexpr std::uint16_t poolMetadataOwner = 0x1004;
// Blocks that the video file reader collects from the whole session.
inline constexpr std::uint16_t videoFileRecord1005 = 0x1005;
// Top-level owner of the video files, with its own 0x103a name table.
inline constexpr std::uint16_t videoFileOwner = 0x1006;
// One playlist of the playlist catalogue (block type 3, u32-length name).
inline constexpr std::uint16_t playlistCatalogueRow = 0x1014;
// Playlist catalogue: u32 row count, then 0x1014 rows.
inline constexpr std::uint16_t playlistCatalogue = 0x1015;
// Plug-in declaration catalogue: u32 count, then 0x1017 declarations.
inline constexpr std::uint16_t pluginCatalogue = 0x1018;
// One path row of the bus-path mirror catalogue 0x1022.
inline constexpr std::uint16_t busPathRow = 0x1021;
// Bus-path mirror catalogue (output, bus and Control Room paths).
inline constexpr std::uint16_t busPathMirrorCatalogue = 0x1022;
// Session audio settings: sample rate, bit depth, float flag, pan-depth code.
inline constexpr std::uint16_t audioSettings = 0x1028;
// Block of a track mixer state beside its automation lanes, pan owner and route fields.
inline constexpr std::uint16_t mixerStateBlock1029 = 0x1029;
// Identity record under a MIDI or Instrument track row.
inline constexpr std::uint16_t midiTrackIdentity = 0x102D;
// Name table inside 0x1004 or 0x1006 (block type 1, with a row count).
inline constexpr std::uint16_t poolMetadataNames = 0x103A;
// The values of a timeline row's display state (0x2502).
inline constexpr std::uint16_t timelineRowDisplayValues103D = 0x103D;
// Record nested directly in a timeline item 0x1050.
inline constexpr std::uint16_t timelineItemRecord = 0x104F;
// One item (clip placement) of a timeline row.
inline constexpr std::uint16_t timelineItem = 0x1050;
// Named row of a timeline owner (u32-length label, then its items).
inline constexpr std::uint16_t timelineRow = 0x1052;
// One row of the video registry 0x1055.
inline constexpr std::uint16_t videoRegistryRow = 0x1053;
// Owner of timeline rows: u32 row count, then 0x1052 rows.
inline constexpr std::uint16_t timelineOwner = 0x1054;
// Video registry: 0x1053 rows for the video tracks.
inline constexpr std::uint16_t videoRegistry = 0x1055;
// One row of the MIDI timeline registry 0x1058.
inline constexpr std::uint16_t midiTimelineRow = 0x1057;
// MIDI timeline registry: u32 count, then 0x1057 rows.
inline constexpr std::uint16_t midiTimelineRegistry = 0x1058;
// Block carrying the MIDI event chunks.
inline constexpr std::uint16_t midiEventData = 0x2000;
// Field block of an Audio or Aux track row (track metadata layout).
inline constexpr std::uint16_t trackMetadataField200A = 0x200A;
// Field block of an Audio or Aux track row (track metadata layout).
inline constexpr std::uint16_t trackMetadataField200B = 0x200B;
// Field block of an Audio or Aux track row (track metadata layout).
inline constexpr std::uint16_t trackMetadataField200D = 0x200D;
// Field block of the MIDI-active state of a MIDI or Instrument track.
inline constexpr std::uint16_t midiActiveField = 0x2010;
// Track-display timebase record of a track.
inline constexpr std::uint16_t trackDisplayTimebase = 0x2015;
// Session edit-view settings.
inline constexpr std::uint16_t editViewSettings = 0x2016;
// Time-scale setting (code byte 0 to 4 read by the session header parse).
inline constexpr std::uint16_t timeScaleSettings = 0x2024;
// Tempo map (session tempo and tempo entries).
inline constexpr std::uint16_t tempoMap = 0x2028;
// Meter map.
inline constexpr std::uint16_t meterMap = 0x2029;
// One of the track catalogue source families that the track writer expands.
inline constexpr std::uint16_t trackCatalogueFamily202B = 0x202B;
// Playlist binding row (block type 2, size 34).
inline constexpr std::uint16_t playlistBindingRow = 0x202C;
// Single owner block of the playlist layout.
inline constexpr std::uint16_t playlistSingletonOwner = 0x202D;
// Marker list (block type 5): u32 count, then 0x2077 rows.
inline constexpr std::uint16_t markerList = 0x2030;
// Session video settings.
inline constexpr std::uint16_t videoSettings = 0x2032;
// Single I/O settings root (device channels, default output bus, output names).
inline constexpr std::uint16_t ioSettings = 0x2033;
// Session clock settings (timecode rate code, session start and length).
inline constexpr std::uint16_t clockSettings = 0x204D;
// Single fade-family owner; its block of block type 6 also carries the clip colour flag.
inline constexpr std::uint16_t fadeFamilyOwner = 0x2056;
// Block checked against the time-scale code in the session header layout check.
inline constexpr std::uint16_t timeScaleSelector = 0x2063;
// Field block under 0x2611 (block type 2).
inline constexpr std::uint16_t midiOrdinalField = 0x206F;
// One marker row of the marker list 0x2030.
inline constexpr std::uint16_t markerRow = 0x2077;
// One of the track catalogue source families that the track writer expands.
inline constexpr std::uint16_t trackCatalogueFamily2107 = 0x2107;
// Routing-folder nesting table (block type 1).
inline constexpr std::uint16_t folderNesting = 0x210C;
// Wrapper whose single child is a 0x1054 timeline owner ending at the same byte.
inline constexpr std::uint16_t timelineOwnerWrapper = 0x2428;
// Lane block of a video track playlist.
inline constexpr std::uint16_t videoPlaylistLane = 0x242F;
// Display field block of a folder or Instrument track (block type 1).
inline constexpr std::uint16_t trackDisplayField2434 = 0x2434;
// Field block of the view table.
inline constexpr std::uint16_t viewField2501 = 0x2501;
// The display state in a MIDI timeline row.
inline constexpr std::uint16_t timelineRowDisplay2502 = 0x2502;
// Counted track registry ("session roster"); the block types of its rows decide the file generation.
inline constexpr std::uint16_t countedTrackRegistry = 0x2519;
// One row of the counted track registry.
inline constexpr std::uint16_t countedTrackRegistryRow = 0x251A;
// Where a clip group is shown: the group clip's position and end, the part of
// the inner timeline shown and the member row that holds the inner clips.
inline constexpr std::uint16_t clipGroupSpan = 0x2523;
// View container: the block at the start of the mix-view settings payload (block type 3), ending where they end.
inline constexpr std::uint16_t viewContainer = 0x2551;
// Field block of the view table and of the end of the view container.
inline constexpr std::uint16_t viewField2553 = 0x2553;
// Block at the start of the entry list whose payload begins with the u32 view entry count.
inline constexpr std::uint16_t viewEntryCount = 0x2581;
// Session mix-view settings; holds the folder structure.
inline constexpr std::uint16_t mixViewSettings = 0x2587;
// Child of 0x2597 checked by the session header layout check.
inline constexpr std::uint16_t viewSettingsField2588 = 0x2588;
// One view entry per track of the counted track registry (block type 11).
inline constexpr std::uint16_t viewEntry = 0x2589;
// Entry list of the view table (block type 2).
inline constexpr std::uint16_t viewEntryList = 0x258A;
// View table inside the view container (block type 1).
inline constexpr std::uint16_t viewTable = 0x258B;
// Owner of 0x2588 checked by the session header layout check.
inline constexpr std::uint16_t viewSettingsOwner2597 = 0x2597;
// Member block inside every bus catalog row (u32 count, then 0x2600 blocks).
inline constexpr std::uint16_t busCatalogMemberBlock = 0x2601;
// One bus row of the bus catalog.
inline constexpr std::uint16_t busCatalogRow = 0x2602;
// Bus catalog: u32 row count, then 0x2602 rows.
inline constexpr std::uint16_t busCatalog = 0x2603;
// Automation lane (volume, mute, pan and others).
inline constexpr std::uint16_t automationLane = 0x260A;
// Pan owner of a track, holding pan lanes.
inline constexpr std::uint16_t panOwner = 0x260C;
// Mixer state of a track, holding its automation lanes.
inline constexpr std::uint16_t mixerState = 0x260D;
// Route field of a mixer owner (a first u16 of 0xFFFF marks an unassigned route).
inline constexpr std::uint16_t routeField = 0x260E;
// Insert reference block.
inline constexpr std::uint16_t insertReference260F = 0x260F;
// Owner of the MIDI ordinal fields (block type 1).
inline constexpr std::uint16_t midiOrdinalOwner = 0x2611;
// Insert reference block.
inline constexpr std::uint16_t insertReference2614 = 0x2614;
// Insert slot variant inside an insert area.
inline constexpr std::uint16_t insertSlot2616 = 0x2616;
// State record under a track row (solo owner, folder state, MIDI identity).
inline constexpr std::uint16_t trackStateRecord = 0x2619;
// Mixer owner of a track; a bare one in the track registry is the Master track.
inline constexpr std::uint16_t mixerOwner = 0x261B;
// Track registry row of an Audio track.
inline constexpr std::uint16_t audioTrackRow = 0x261C;
// Track registry row of a Master Fader track.
inline constexpr std::uint16_t masterFaderTrackRow = 0x261D;
// Track registry row of an Aux track.
inline constexpr std::uint16_t auxTrackRow = 0x261E;
// Track registry row of a VCA track.
inline constexpr std::uint16_t vcaTrackRow = 0x261F;
// Track registry row of a MIDI track.
inline constexpr std::uint16_t midiTrackRow = 0x2620;
// Track registry row of an Instrument track.
inline constexpr std::uint16_t instrumentTrackRow = 0x2621;
// Track registry row of a Video track.
inline constexpr std::uint16_t videoTrackRow = 0x2623;
// Track registry: u32 count of track rows; the only block whose top-level size may count from its start.
inline constexpr std::uint16_t trackRegistry = 0x2624;
// One slot of an insert area.
inline constexpr std::uint16_t insertSlot = 0x2625;
// Insert area inside a mixer owner.
inline constexpr std::uint16_t insertArea = 0x2627;
// Region record (audio, MIDI and video regions alike).
inline constexpr std::uint16_t region = 0x2628;
// One row of the audio-region owner, wrapping a 0x2628 region.
inline constexpr std::uint16_t audioRegionRow = 0x2629;
// Audio-region owner: u32 count of 0x2629 rows.
inline constexpr std::uint16_t audioRegionOwner = 0x262A;
// One clip group: its region (0x2628) and the spans (0x2523) that place it.
inline constexpr std::uint16_t clipGroupRow = 0x262B;
// Clip-group owner: the session's clip groups.
inline constexpr std::uint16_t clipGroupOwner = 0x262C;
// One row of the video-region owner, wrapping a 0x2628 region.
inline constexpr std::uint16_t videoRegionRow = 0x262D;
// Video-region owner: count of 0x262d rows.
inline constexpr std::uint16_t videoRegionOwner = 0x262E;
// One fade of the fade owner.
inline constexpr std::uint16_t fadeRow = 0x262F;
// Fade owner: u32 count of 0x262f rows.
inline constexpr std::uint16_t fadeOwner = 0x2630;
// One row of the MIDI-region owner, wrapping a 0x2628 region.
inline constexpr std::uint16_t midiRegionRow = 0x2633;
// MIDI-region owner: u32 count of 0x2633 rows.
inline constexpr std::uint16_t midiRegionOwner = 0x2634;
// Clip-gain table: u32 row count, rows led by the clip-gain row marker.
inline constexpr std::uint16_t clipGainTable = 0x2637;
// Record inside the video settings (block type 20, size 172).
inline constexpr std::uint16_t videoSettingsRecord = 0x270A;
// Mirror of the tempo map kept in step with it.
inline constexpr std::uint16_t tempoMirror = 0x2718;
// Mirror of the meter map kept in step with it.
inline constexpr std::uint16_t meterMirror = 0x2719;
// The empty block (two zero bytes) after a counted track registry row's channel layout.
inline constexpr std::uint16_t countedTrackRegistryRowClose = 0x4420;
// A channel block of the Control Room path row's identity record: two alike follow its identity.
inline constexpr std::uint16_t busPathChannelBlock4809 = 0x4809;
// Routing-injection field block of a mixer owner.
inline constexpr std::uint16_t routingInjectionField4856 = 0x4856;
// The block that closes a send carrier: four zero bytes and a flag.
inline constexpr std::uint16_t sendCarrierClosing485A = 0x485A;
// Routing-injection field block of a mixer owner.
inline constexpr std::uint16_t routingInjectionField485E = 0x485E;
inline constexpr std::uint16_t poolBlock0F20 = 0x0F20;
// One volume of the pool's volume list (0x0F3D): its name, identifier and mount point.
inline constexpr std::uint16_t volumeEntry = 0x0F3C;
inline constexpr std::uint16_t poolBlock0F3D = 0x0F3D;
inline constexpr std::uint16_t registryField1041 = 0x1041;
inline constexpr std::uint16_t registryField1042 = 0x1042;
inline constexpr std::uint16_t registryField1049 = 0x1049;
inline constexpr std::uint16_t midiTimelineBlock1056 = 0x1056;
inline constexpr std::uint16_t sessionBlock2004 = 0x2004;
inline constexpr std::uint16_t sessionBlock2017 = 0x2017;
inline constexpr std::uint16_t sessionBlock201F = 0x201F;
inline constexpr std::uint16_t trackCatalogueBlock202A = 0x202A;
inline constexpr std::uint16_t sessionHeaderField2066 = 0x2066;
inline constexpr std::uint16_t sessionBlock2067 = 0x2067;
inline constexpr std::uint16_t sessionBlock206B = 0x206B;
inline constexpr std::uint16_t sessionBlock2074 = 0x2074;
inline constexpr std::uint16_t sessionBlock207E = 0x207E;
inline constexpr std::uint16_t trackCatalogueBlock210B = 0x210B;
inline constexpr std::uint16_t playlistBlock242E = 0x242E;
inline constexpr std::uint16_t playlistBlock2433 = 0x2433;
inline constexpr std::uint16_t rosterBlock251B = 0x251B;
inline constexpr std::uint16_t rosterBlock251C = 0x251C;
inline constexpr std::uint16_t rosterBlock252A = 0x252A;
inline constexpr std::uint16_t sessionHeaderField2530 = 0x2530;
inline constexpr std::uint16_t mixViewBlock2580 = 0x2580;
inline constexpr std::uint16_t mixViewBlock2583 = 0x2583;
inline constexpr std::uint16_t mixViewBlock258F = 0x258F;
inline constexpr std::uint16_t mixViewBlock259B = 0x259B;
inline constexpr std::uint16_t sessionBlock2716 = 0x2716;
inline constexpr std::uint16_t block4530 = 0x4530;
inline constexpr std::uint16_t block4828 = 0x4828;
inline constexpr std::uint16_t block4829 = 0x4829;
inline constexpr std::uint16_t block4850 = 0x4850;
inline constexpr std::uint16_t block4858 = 0x4858;

// Used directly by the code that handles them: the session registry block
// (block type 2) that the writer patches and the creator record (block type 4).
inline constexpr std::uint16_t sessionRegistry = 0x0002;
inline constexpr std::uint16_t creatorRecord = 0x0003;


// Mixer side: plug-in inserts, the mixer-state head, folder rows and the
// metadata blocks the routing readers search.
inline constexpr std::uint16_t insertDeclaration = 0x1017;
inline constexpr std::uint16_t insertDeclarationCatalog = 0x1018;  // same block as pluginCatalogue
inline constexpr std::uint16_t mixerStateHead = 0x1029;            // same block as mixerStateBlock1029
inline constexpr std::uint16_t pluginIdentity = 0x1038;
inline constexpr std::uint16_t trackMetadataField200C = 0x200C;
inline constexpr std::uint16_t videoTrackMetadata = 0x200E;
inline constexpr std::uint16_t colourRecord = 0x2104;
inline constexpr std::uint16_t videoColourRecord = 0x2105;  // the same in front of a Video track's state field
inline constexpr std::uint16_t parameterLane = 0x260B;
inline constexpr std::uint16_t insertParameter = 0x260F;
inline constexpr std::uint16_t pluginState = 0x2613;
inline constexpr std::uint16_t insertParameterList = 0x2614;
inline constexpr std::uint16_t pluginDescriptor = 0x2615;
inline constexpr std::uint16_t pluginInsert = 0x2616;
inline constexpr std::uint16_t wrappedPluginInsert = 0x2617;
inline constexpr std::uint16_t declarationReference = 0x2626;
inline constexpr std::uint16_t folderTrackRow = 0x263B;

// Blocks of the session writer whose layout the writing code handles itself.
// Format record of a pool file descriptor, at its payload start + 4 (block type 2, length 40).
inline constexpr std::uint16_t poolFormatRecord = 0x1001;
// Field block of the session registry rows, beside 0x1041 and 0x1042.
inline constexpr std::uint16_t registryField1040 = 0x1040;
// Clip item of a video playlist row (block type 1, size 46), wrapping a 0x104F record.
inline constexpr std::uint16_t videoClipItem = 0x1051;
// Leading direct child of the project owner 0x206A, before the MIDI anchor chain.
inline constexpr std::uint16_t midiAnchorLeadingChild = 0x2011;
// Plug-in settings list: u32 count, then 0x2064 settings records.
inline constexpr std::uint16_t pluginSettingsList = 0x2027;
// Binding list of the MIDI ordinal identities (block type 1).
inline constexpr std::uint16_t midiOrdinalBindingList = 0x202E;
// Empty inner block of a view child (block type 1, size 2).
inline constexpr std::uint16_t viewChildInner = 0x2037;
// The container entry of a track's view state: an empty 0x2037 and its flag bytes.
inline constexpr std::uint16_t viewChild203A = 0x203A;
// View child of a track's display-timebase record (0x2039 in the video template).
inline constexpr std::uint16_t timebaseViewChild = 0x2038;
// View child inside the display timebase and the 0x2580 blocks (block type 1).
inline constexpr std::uint16_t viewChild203B = 0x203B;
// One plug-in settings record of the list 0x2027.
inline constexpr std::uint16_t pluginSettingsRecord = 0x2064;
// Project owner block that holds the MIDI anchor.
inline constexpr std::uint16_t projectOwner = 0x206A;
// Inner block of the MIDI anchor chain, ending where its 0x2074 owner ends.
inline constexpr std::uint16_t midiAnchorChainInner = 0x2070;
// Track block of the marker ruler (block type 3, 17 bytes).
inline constexpr std::uint16_t markerTrackBlock = 0x2506;
// Mix-view block of the view container chains, beside 0x2583.
inline constexpr std::uint16_t mixViewBlock2584 = 0x2584;
// Mix-view block of the view container chains, beside 0x2583.
inline constexpr std::uint16_t mixViewBlock2586 = 0x2586;
// One member block of a bus catalog row's member block 0x2601.
inline constexpr std::uint16_t busCatalogMember = 0x2600;
// Roster of the named ruler rows (0x4833) beside the markers.
inline constexpr std::uint16_t rulerRoster = 0x271A;
// One named row of the ruler roster 0x271A.
inline constexpr std::uint16_t rulerRosterEntry = 0x4833;

// The first byte of every block header.
inline constexpr std::byte ptxBlockMarker{0x5A};
// The four bytes, in file order, that start every row of the clip-gain table 0x2637.
inline constexpr std::array<std::byte, 4> clipGainRowMarker{std::byte{0x01}, std::byte{0x46}, std::byte{0x01}, std::byte{0x00}};
// The first four bytes of the SMPTE 330M UMID universal label, searched for in the
// bext and UMID data of WAV and AIFF media.
inline constexpr std::array<std::byte, 4> umidLabelPrefix{std::byte{0x06}, std::byte{0x0A}, std::byte{0x2B}, std::byte{0x34}};

}  // namespace PTXContentType
