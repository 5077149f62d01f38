#include "VantrelPTXWrite/Pool/testsupport/PTXPoolTestPack.h"

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"

namespace PTXPoolTestPack {

TemplatePack poolPack() {
    const auto donor = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("reip-project-Microphone-Array__Reip Test.bak.000.ptx"));
    const auto index = PTXStructureIndex::build(donor, PTXStructureIndex::rootOffset);
    TemplatePack pack{.target = "ptx", .name = "pool test pack"};
    const auto& types = PTXTemplateCatalog::baseContentTypes();
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (types[i] != 0x0F3D && types[i] != 0x1004 && types[i] != 0x262A) continue;
        const auto entry = PTXStructureIndex::uniqueEntry(index.entries, types[i]);
        pack.templates.push_back({.id = PTXTemplateCatalog::baseId(static_cast<int>(i)),
                                  .bytes = std::vector<std::byte>(donor.begin() + entry->offset, donor.begin() + entry->end)});
    }
    return pack;
}

std::vector<std::byte> emptySession2019() {
    return PTXWriteFixtures::descrambled(PTXWriteFixtures::session("Musc156__Untitled.ptx"));
}

}  // namespace PTXPoolTestPack
