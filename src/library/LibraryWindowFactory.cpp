#include "library/LibraryWindowFactory.h"

#include "platform/WindowController.h"

namespace tolvane {

namespace {

LibraryWindowFactory::Factory& installed()
{
    static LibraryWindowFactory::Factory factory;
    return factory;
}

} // namespace

void LibraryWindowFactory::install(Factory factory)
{
    installed() = std::move(factory);
}

std::shared_ptr<WindowController> LibraryWindowFactory::make(const std::shared_ptr<LibraryDocument>& document)
{
    return installed() ? installed()(document) : nullptr;
}

} // namespace tolvane
