#include "VantrelPTXTarget/PTXSessionBuilderAssembler.h"

#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"
#include "VantrelPTXWrite/Mixer/PTXIOCatalogWriter.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

PTXAssembledSession PTXSessionBuilderAssembler::build(const PTXSessionSpec& spec,
                                                      const std::filesystem::path& sessionFolder,
                                                      const std::filesystem::path& sessionFile,
                                                      const std::set<std::filesystem::path>&) const {
    PTXRandomSource random = PTXRandomSource::system();
    PTXSessionBuildResult built =
        PTXSessionBuilder::build(spec, pack ? *pack : PTXTemplatePack::shared(),
                                 PTXSessionBuildOptions{.sessionFolder = sessionFolder.string(),
                                                        .sessionPath = sessionFile.string()},
                                 random, PTXSessionWriters{.io = PTXIOCatalogWriter::writeIO});
    return PTXAssembledSession{.bytes = std::move(built.session), .key = built.key, .notes = std::move(built.notes)};
}
