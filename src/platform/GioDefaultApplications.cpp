#include "platform/GioDefaultApplications.h"

#include "base/SharedInstance.h"
#include "base/SystemLog.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <sys/stat.h>

namespace tolvane {

namespace {

SharedInstance<DefaultApplications> sharedRegistry;

// GIO replaces the list by renaming a new file over it, which a read-only
// file would not stop; a user who made the file read-only meant it to stay.
bool listIsReadOnly(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & S_IWUSR) == 0;
}

// Whether the user's own list makes `desktopId` the default for `type`,
// which is what setting it as the default writes there. An application that
// is the default only because nothing else opens the type was chosen by no one.
bool listNamesDefault(const std::string& path, const std::string& type, const std::string& desktopId)
{
    GKeyFile* list = g_key_file_new();
    bool names = false;
    if (g_key_file_load_from_file(list, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar** ids = g_key_file_get_string_list(list, "Default Applications", type.c_str(), nullptr, nullptr);
        for (gchar** id = ids; id && *id && !names; ++id)
            names = desktopId == *id;
        g_strfreev(ids);
    }
    g_key_file_free(list);
    return names;
}

} // namespace

std::shared_ptr<DefaultApplications> DefaultApplications::shared()
{
    return sharedRegistry.get([] { return std::make_shared<GioDefaultApplications>(); });
}

void DefaultApplications::setShared(std::shared_ptr<DefaultApplications> registry)
{
    sharedRegistry.set(std::move(registry));
}

std::optional<std::string> GioDefaultApplications::contentTypeForExtension(std::string_view extension)
{
    const std::string name = "name." + std::string(extension);
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    std::optional<std::string> result;
    if (type && !uncertain && !g_content_type_is_unknown(type)) {
        gchar* mimeType = g_content_type_get_mime_type(type);
        if (mimeType)
            result = mimeType;
        g_free(mimeType);
    }
    g_free(type);
    return result;
}

bool GioDefaultApplications::setDefaultApplication(std::string_view contentType, std::string_view desktopId)
{
    const std::string id(desktopId);
    const std::string type(contentType);
    const std::string list = std::string(g_get_user_config_dir()) + "/mimeapps.list";
    if (listIsReadOnly(list)) {
        systemLog("Unable to make " + id + " the default for " + type + ": " + list + " is read-only");
        return false;
    }
    GDesktopAppInfo* application = g_desktop_app_info_new(id.c_str());
    if (!application) {
        systemLog("Unable to make " + id + " the default for " + type + ": no such application");
        return false;
    }
    GError* error = nullptr;
    const bool accepted = g_app_info_set_as_default_for_type(G_APP_INFO(application), type.c_str(), &error);
    if (!accepted) {
        systemLog("Unable to make " + id + " the default for " + type + ": "
                  + (error ? error->message : "unknown error"));
        g_clear_error(&error);
    }
    g_object_unref(application);
    return accepted;
}

bool GioDefaultApplications::hasApplication(std::string_view desktopId)
{
    GDesktopAppInfo* application = g_desktop_app_info_new(std::string(desktopId).c_str());
    if (!application)
        return false;
    g_object_unref(application);
    return true;
}

bool GioDefaultApplications::withdrawDefaultApplication(std::string_view contentType, std::string_view desktopId)
{
    const std::string type(contentType);
    const std::string list = std::string(g_get_user_config_dir()) + "/mimeapps.list";
    if (!listNamesDefault(list, type, std::string(desktopId)))
        return true;
    if (listIsReadOnly(list)) {
        systemLog("Unable to take back the default for " + type + ": " + list + " is read-only");
        return false;
    }
    // Forgets what was set for the type in the user's list, which is what
    // choosing this entry wrote there. The entry may still be the one that
    // opens the type when no other application can.
    g_app_info_reset_type_associations(type.c_str());
    return true;
}

std::optional<std::string> GioDefaultApplications::defaultApplication(std::string_view contentType)
{
    const std::string type(contentType);
    GAppInfo* application = g_app_info_get_default_for_type(type.c_str(), FALSE);
    if (!application)
        return std::nullopt;
    std::optional<std::string> id;
    if (const char* name = g_app_info_get_id(application))
        id = name;
    g_object_unref(application);
    return id;
}

} // namespace tolvane
