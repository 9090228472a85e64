/*
 * Keeps two window makers, one for the library window and one for the waiting window, each in a
 * function-local static set by install or installWaiting. make and makeWaiting call the installed
 * maker with the document and answer null while none is installed.
 */
#include "library/LibraryWindowFactory.h"

#include "platform/WindowController.h"

namespace tolvane {

namespace {

LibraryWindowFactory::Factory& installed()
{
    static LibraryWindowFactory::Factory factory;
    return factory;
}

LibraryWindowFactory::Factory& installedWaiting()
{
    static LibraryWindowFactory::Factory factory;
    return factory;
}

std::shared_ptr<WindowController> makeWith(const LibraryWindowFactory::Factory& factory,
                                           const std::shared_ptr<LibraryDocument>& document)
{
    // Calling an empty std::function would throw std::bad_function_call, hence the check.
    return factory ? factory(document) : nullptr;
}

} // namespace

void LibraryWindowFactory::install(Factory factory)
{
    installed() = std::move(factory);
}

std::shared_ptr<WindowController> LibraryWindowFactory::make(const std::shared_ptr<LibraryDocument>& document)
{
    return makeWith(installed(), document);
}

void LibraryWindowFactory::installWaiting(Factory factory)
{
    installedWaiting() = std::move(factory);
}

std::shared_ptr<WindowController> LibraryWindowFactory::makeWaiting(const std::shared_ptr<LibraryDocument>& document)
{
    return makeWith(installedWaiting(), document);
}

} // namespace tolvane
