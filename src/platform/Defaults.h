#pragma once

#include "platform/PlistValue.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The user's defaults store: a map from text keys to property-list values
// that outlives the process. Readers ask it at the moment they need a value,
// on any thread; writers write straight through, on the main thread.
class Defaults {
public:
    virtual ~Defaults() = default;

    // Fallback values consulted for keys that hold no stored value. They live
    // in memory only and are registered again at every start.
    virtual void registerDefaults(const PlistValue::Dictionary& defaults) = 0;

    // False when the key is absent or holds no Boolean.
    virtual bool boolForKey(std::string_view key) const = 0;
    virtual void setBool(bool value, std::string_view key) = 0;

    // Nothing when the key is absent or holds no text.
    virtual std::optional<std::string> stringForKey(std::string_view key) const = 0;
    virtual void setObject(std::string value, std::string_view key) = 0;

    // For a value that the system must agree with: stores it all or nothing.
    // Answers whether it reached lasting storage; when it did not, the store
    // is left as it was, in memory too.
    virtual bool commitValue(PlistValue value, std::string_view key) = 0;
    // Whether a value written now would reach lasting storage, asked before
    // changing the system to match it.
    virtual bool canStore() const = 0;

    // The store of this process: the one installed, else the user's file.
    static std::shared_ptr<Defaults> shared();
    static void setShared(std::shared_ptr<Defaults> defaults);
};

} // namespace tolvane
