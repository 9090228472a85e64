#pragma once

#include "platform/AtomicFile.h"
#include "platform/PlistValue.h"

#include <filesystem>
#include <string>

namespace tolvane {

// Encodes property lists. XML cannot tell a UID from a dictionary holding
// "CF$UID", nor keep dates finer than a second: the binary encoding keeps all.
class PropertyListWriter {
public:
    enum class Format { Xml, Binary };

    static std::string serialize(const PlistValue& value, Format format);
    static Result<std::monostate, AtomicFile::Error> writeAtomically(
        const std::filesystem::path& path, const PlistValue& value, Format format);
};

} // namespace tolvane
