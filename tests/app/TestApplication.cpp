/*
 * Keeps one QApplication for the test program, made on first call and destroyed by a global gtest
 * environment's TearDown.
 */
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <memory>

namespace tolvane::test {

namespace {

// Qt requires argc and argv to stay valid while the QApplication lives, hence these statics.
int argc = 1;
char name[] = "tolvane_app_test";
char* argv[] = {name, nullptr};
std::unique_ptr<QApplication> application;

class ApplicationTearDown : public ::testing::Environment {
public:
    void TearDown() override { application.reset(); }
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new ApplicationTearDown);

} // namespace

QApplication& testApplication()
{
    if (!application)
        application = std::make_unique<QApplication>(argc, argv);
    return *application;
}

} // namespace tolvane::test
