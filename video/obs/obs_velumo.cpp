// The OBS Studio module obs-velumo and its filter "Skin Retouch (Velumo)":
// an asynchronous video filter, so that cameras and media sources hand it
// every frame in memory in their own format, retouched in place. A frame
// that cannot be retouched is passed on unchanged, and the log says why.
// With "Retouch only the faces" on, the retouch is kept to the faces that a
// helper thread finds every few frames (face_follower.h).
#include "faces/face_tracker.h"
#include "frame_retouch.h"
#include "velumo.h"

#include <obs-module.h>

#include <algorithm>
#include <atomic>
#include <string>

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("obs-velumo", "en-US")

namespace {

constexpr char kFilterId[] = "velumo_filter";
constexpr char kSmoothLevel[] = "smooth_level";
constexpr char kWhitenLevel[] = "whiten_level";
constexpr char kWhitenMethod[] = "whiten_method";
constexpr char kThreads[] = "threads";
constexpr char kFaceAware[] = "face_aware";
constexpr char kFaceInterval[] = "face_interval";
constexpr char kMethodLog[] = "log";
constexpr char kMethodBalance[] = "balance";
// The core never runs more threads than the process may use, whatever it is
// asked for.
constexpr int kMostThreads = 64;

struct Filter {
    obs_source_t* source;
    // Written by update() on OBS's interface thread, read for every frame on
    // its video thread.
    std::atomic<int32_t> smoothLevel{LevelDefaultSmooth}, whitenLevel{LevelDefaultWhiten},
        whitenMethod{WhitenDefault}, threads{0};
    std::atomic<bool> faceAware{false};
    std::atomic<int32_t> faceInterval{faces::TrackerSettings{}.interval};
    // Touched on the video thread alone.
    velumo_obs::FrameRetoucher retoucher;
    std::string reported;
    bool reportedNoFace = false;
};

// A value from the settings within its control's range: saved settings may
// have been edited by hand.
int32_t SettingIn(obs_data_t* settings, const char* name, int low, int high) {
    return static_cast<int32_t>(std::clamp<long long>(obs_data_get_int(settings, name), low, high));
}

const char* FilterName(void*) { return obs_module_text("SkinRetouch"); }

void Update(void* data, obs_data_t* settings) {
    auto* filter = static_cast<Filter*>(data);
    filter->smoothLevel = SettingIn(settings, kSmoothLevel, LevelMin, LevelMax);
    filter->whitenLevel = SettingIn(settings, kWhitenLevel, LevelMin, LevelMax);
    const std::string method = obs_data_get_string(settings, kWhitenMethod);
    filter->whitenMethod = method == kMethodBalance ? WhitenColourBalance : WhitenLogCurve;
    filter->threads = SettingIn(settings, kThreads, 0, kMostThreads);
    filter->faceAware = obs_data_get_bool(settings, kFaceAware);
    filter->faceInterval = SettingIn(settings, kFaceInterval, 1, faces::kMaxInterval);
}

void* Create(obs_data_t* settings, obs_source_t* source) {
    auto* filter = new Filter{};
    filter->source = source;
    Update(filter, settings);
    return filter;
}

void Destroy(void* data) { delete static_cast<Filter*>(data); }

void Defaults(obs_data_t* settings) {
    obs_data_set_default_int(settings, kSmoothLevel, LevelDefaultSmooth);
    obs_data_set_default_int(settings, kWhitenLevel, LevelDefaultWhiten);
    obs_data_set_default_string(settings, kWhitenMethod, kMethodLog);
    obs_data_set_default_int(settings, kThreads, 0);
    obs_data_set_default_bool(settings, kFaceAware, false);
    obs_data_set_default_int(settings, kFaceInterval, faces::TrackerSettings{}.interval);
}

// The search interval matters only with the face-aware mode on.
bool ShowFaceInterval(obs_properties_t* properties, obs_property_t*, obs_data_t* settings) {
    obs_property_set_visible(obs_properties_get(properties, kFaceInterval), obs_data_get_bool(settings, kFaceAware));
    return true;
}

obs_properties_t* Properties(void*) {
    obs_properties_t* properties = obs_properties_create();
    obs_properties_add_int_slider(properties, kSmoothLevel, obs_module_text("SmoothLevel"), LevelMin, LevelMax, 1);
    obs_properties_add_int_slider(properties, kWhitenLevel, obs_module_text("WhitenLevel"), LevelMin, LevelMax, 1);
    obs_property_t* method = obs_properties_add_list(properties, kWhitenMethod, obs_module_text("WhitenMethod"),
                                                     OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
    obs_property_list_add_string(method, obs_module_text("WhitenMethod.Log"), kMethodLog);
    obs_property_list_add_string(method, obs_module_text("WhitenMethod.Balance"), kMethodBalance);
    obs_property_t* threads = obs_properties_add_int(properties, kThreads, obs_module_text("Threads"), 0,
                                                     kMostThreads, 1);
    obs_property_set_long_description(threads, obs_module_text("Threads.Description"));
    obs_property_t* faceAware = obs_properties_add_bool(properties, kFaceAware, obs_module_text("FaceAware"));
    obs_property_set_long_description(faceAware, obs_module_text("FaceAware.Description"));
    obs_property_set_modified_callback(faceAware, ShowFaceInterval);
    obs_property_t* interval = obs_properties_add_int(properties, kFaceInterval, obs_module_text("FaceInterval"), 1,
                                                      faces::kMaxInterval, 1);
    obs_property_set_long_description(interval, obs_module_text("FaceInterval.Description"));
    return properties;
}

// One log line when frames start to pass unchanged, and again only when
// their size, format or reason changes.
void Report(Filter& filter, const obs_source_frame& frame, const std::string& reason) {
    const std::string message = std::to_string(frame.width) + "x" + std::to_string(frame.height) + " " +
                                get_video_format_name(frame.format) + " frames pass unchanged: " + reason;
    if (message == filter.reported) return;
    filter.reported = message;
    blog(LOG_WARNING, "[obs-velumo] '%s': %s", obs_source_get_name(filter.source), message.c_str());
}

// One log line when a search finds no face, and again only after one found
// faces.
void ReportFaces(Filter& filter, int32_t found) {
    if (found > 0) filter.reportedNoFace = false;
    if (found != 0 || filter.reportedNoFace) return;
    filter.reportedNoFace = true;
    blog(LOG_INFO, "[obs-velumo] '%s': no face found; frames without a face pass unchanged",
         obs_source_get_name(filter.source));
}

obs_source_frame* FilterVideo(void* data, obs_source_frame* frame) {
    auto& filter = *static_cast<Filter*>(data);
    const velumo_obs::RetouchSettings settings{filter.smoothLevel, filter.whitenMethod, filter.whitenLevel,
                                              filter.threads};
    velumo_obs::FaceRequest faces{filter.faceInterval};
    const bool faceAware = filter.faceAware;
    if (!faceAware) filter.reportedNoFace = false;
    const auto refused = filter.retoucher.Retouch(*frame, settings, faceAware ? &faces : nullptr);
    ReportFaces(filter, faces.found);
    if (refused) {
        Report(filter, *frame, *refused);
    } else {
        filter.reported.clear();
    }
    return frame;
}

obs_source_info FilterInfo() {
    obs_source_info info{};
    info.id = kFilterId;
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
    info.get_name = FilterName;
    info.create = Create;
    info.destroy = Destroy;
    info.get_defaults = Defaults;
    info.get_properties = Properties;
    info.update = Update;
    info.filter_video = FilterVideo;
    return info;
}

}  // namespace

MODULE_EXPORT const char* obs_module_name(void) { return "Velumo"; }

MODULE_EXPORT const char* obs_module_description(void) { return obs_module_text("SkinRetouch"); }

bool obs_module_load(void) {
    static const obs_source_info info = FilterInfo();
    obs_register_source(&info);
    return true;
}
