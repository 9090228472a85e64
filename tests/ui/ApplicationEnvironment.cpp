#include "ui/DarkFusionStyle.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

// Widgets need one application object for the whole test program, styled as
// the application is.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        application_ = std::make_unique<QApplication>(argc_, argv_);
        tolvane::DarkFusionStyle::apply();
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "tolvane_ui_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
