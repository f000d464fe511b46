// Quorvel.lv2's X11 UI: the instrument's editor embedded in the host's window by its
// parent id, its run loop driven from the host's idle calls, talking to the plug-in
// only through LV2 messages (EditorProxy), so it works in hosts that run it in
// another process.

#include "lv2/Lv2Urids.h"
#include "lv2/Lv2Features.h"
#include "lv2/QuorvelLv2Uris.h"
#include "lv2/ui/EditorProxy.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/ui/auview/CocoaViewLoader.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/log/logger.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace quorvel;
using namespace quorvel::lv2;

// Stands in when the host passes no sample rate option, or passes one that is not a float.
constexpr double kDefaultSampleRate = 48000.0;

// One instance per open editor. The proxy gets this object as its channel, so edits flow from the
// view through EditorProxy into the overrides below and out by write_, while host events enter at
// portEvent() and are handed to the proxy.
class QuorvelLv2Ui : public PluginChannel {
public:
    static QuorvelLv2Ui* create(const char* bundlePath, LV2UI_Write_Function write, LV2UI_Controller controller,
                                LV2UI_Widget* widget, const LV2_Feature* const* features);
    ~QuorvelLv2Ui() override;

    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer);
    int idle();

    // PluginChannel
    void writeParameter(std::uint32_t id, float value) override { write_(controller_, id, sizeof value, 0, &value); }
    void touchParameter(std::uint32_t id, bool grabbed) override
    {
        if (touch_ != nullptr)
            touch_->touch(touch_->handle, id, grabbed);
    }
    void setSamplePath(const std::string& path) override;
    void setLoopBounds(std::uint32_t start, std::uint32_t stop) override;

private:
    // Leaves the object half built: create() must still fill in the write function, the controller
    // and the forge before anything can be sent.
    QuorvelLv2Ui(const LV2_URID_Map& map) : urids_(map) {}
    void sendPatch(LV2_URID otype, LV2_URID property, const std::function<void()>& value);

    Lv2Urids urids_;
    LV2_URID eventTransfer_ = 0;
    LV2UI_Write_Function write_ = nullptr;
    LV2UI_Controller controller_ = nullptr;
    // Optional host feature; it stays null when the host does not offer it, and gestures are then
    // dropped.
    const LV2UI_Touch* touch_ = nullptr;
    LV2_Atom_Forge forge_{};
    // Scratch space for outgoing messages, aligned to 8 bytes as atoms require. sendPatch() starts
    // again at its beginning, so a value callback must not send another message.
    alignas(8) unsigned char message_[16384] = {};
    // The view in window_ is bound to the proxy's unit, so the window is declared after the proxy
    // and would also be destroyed before it by default.
    std::unique_ptr<EditorProxy> proxy_;
    std::unique_ptr<ui::Window> window_;
};

QuorvelLv2Ui* QuorvelLv2Ui::create(const char* bundlePath, LV2UI_Write_Function write, LV2UI_Controller controller,
                                   LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(findFeature(features, LV2_URID__map)));
    auto* log = static_cast<LV2_Log_Log*>(const_cast<void*>(findFeature(features, LV2_LOG__log)));
    // A logger without a host log prints to stderr, so the failure messages below still come out
    // when the log feature is missing.
    LV2_Log_Logger logger{};
    lv2_log_logger_init(&logger, map, log);
    const void* parent = findFeature(features, LV2_UI__parent);
    if (map == nullptr || parent == nullptr) {
        lv2_log_error(&logger, "Quorvel: the host gave the editor no %s; it shows the generic controls instead\n",
                      map == nullptr ? "URID map" : "parent window (ui:parent)");
        return nullptr;
    }

    // From here a failing return destroys the object, and its destructor sends a message. The
    // write function, controller, transfer type and forge are therefore set before the first step
    // that can return early.
    std::unique_ptr<QuorvelLv2Ui> self(new QuorvelLv2Ui(*map));
    self->write_ = write;
    self->controller_ = controller;
    self->touch_ = static_cast<const LV2UI_Touch*>(findFeature(features, LV2_UI__touch));
    self->eventTransfer_ = map->map(map->handle, LV2_ATOM__eventTransfer);
    lv2_atom_forge_init(&self->forge_, map);

    double rate = kDefaultSampleRate;
    const LV2_URID sampleRate = map->map(map->handle, LV2_PARAMETERS__sampleRate);
    const auto* options = static_cast<const LV2_Options_Option*>(findFeature(features, LV2_OPTIONS__options));
    // The option array ends at key 0, and a missing array skips the loop. A rate given as another
    // type, such as a double, is passed over and 48000 stays.
    for (const LV2_Options_Option* o = options; o != nullptr && o->key != 0; ++o)
        if (o->key == sampleRate && o->type == self->urids_.atomFloat && o->size == sizeof(float))
            rate = *static_cast<const float*>(o->value);

    ui::Application::shared();
    const auto editorBundle = std::filesystem::path(bundlePath) / kComponentDirectory / kComponentBundleName /
                              "Contents" / "Resources" / "Quorvel_ViewFactory.bundle";
    // The proxy comes before the view because the view is opened on the proxy's unit. It keeps a
    // reference to this object, which must therefore outlive it.
    self->proxy_ = std::make_unique<EditorProxy>(*self, editorBundle.string(), rate);
    std::string error;
    std::unique_ptr<ui::View> view;
    if (self->proxy_->unit() != nullptr)
        view = ui::openCocoaView(self->proxy_->unit(), ui::Size{1050, 480}, error);
    // Reached both when the proxy has no unit and when the view failed to load; in the first case
    // the error text is empty.
    if (view == nullptr) {
        lv2_log_error(&logger, "Quorvel: the editor did not open: %s\n", error.c_str());
        return nullptr;
    }
    // The size is read back from the view, since it may differ from the 1050 by 480 asked for. It
    // has to be taken before the view is moved into the window.
    const ui::Size size = view->frame().size;
    self->window_ = std::make_unique<ui::Window>(ui::Rect{{0, 0}, size});
    self->window_->setContentView(std::move(view));
    // For an X11 UI the parent feature carries a window id in the pointer itself, so it is
    // converted to an integer and not dereferenced.
    if (!self->window_->embedInto(reinterpret_cast<std::uintptr_t>(parent))) {
        lv2_log_error(&logger, "Quorvel: the editor could not be put into the host's window\n");
        return nullptr;
    }
    self->window_->show();
    if (const auto* resize = static_cast<const LV2UI_Resize*>(findFeature(features, LV2_UI__resize)))
        resize->ui_resize(resize->handle, int(size.width), int(size.height));
    *widget = reinterpret_cast<LV2UI_Widget>(self->window_->nativeId());

    // The plug-in answers with its sample and loop bounds, and sends the grains
    // sounding while this UI is open.
    self->sendPatch(self->urids_.patchGet, 0, nullptr);
    // Switches the grain messages on for this UI; the destructor sends the same property with
    // false.
    self->sendPatch(self->urids_.patchSet, self->urids_.grainDisplay,
                    [&] { lv2_atom_forge_bool(&self->forge_, true); });
    // Ownership passes to the host as the UI handle, and cleanup() deletes it.
    return self.release();
}

QuorvelLv2Ui::~QuorvelLv2Ui()
{
    // Sent first, while the forge and the host's write function are still usable. It also goes out
    // when create() gives up after building the object.
    sendPatch(urids_.patchSet, urids_.grainDisplay, [&] { lv2_atom_forge_bool(&forge_, false); });
    window_.reset();  // the editor's views first, then the instance they are bound to
    proxy_.reset();
}

// Builds one patch message in message_ and hands it to the host. With property 0 the object has no
// property or value and the callback is not called, which is why the patch:Get in create() may
// pass a null one.
void QuorvelLv2Ui::sendPatch(LV2_URID otype, LV2_URID property, const std::function<void()>& value)
{
    lv2_atom_forge_set_buffer(&forge_, message_, sizeof message_);
    LV2_Atom_Forge_Frame frame;
    auto* atom = reinterpret_cast<LV2_Atom*>(lv2_atom_forge_object(&forge_, &frame, 0, otype));
    if (atom == nullptr)
        return;
    if (property != 0) {
        lv2_atom_forge_key(&forge_, urids_.patchProperty);
        lv2_atom_forge_urid(&forge_, property);
        lv2_atom_forge_key(&forge_, urids_.patchValue);
        value();
    }
    // Closing the frame comes before the write: the object's size grows as the keys and values are
    // appended, and the total written is that size plus the atom header.
    lv2_atom_forge_pop(&forge_, &frame);
    write_(controller_, kPortControl, lv2_atom_total_size(atom), eventTransfer_, atom);
}

void QuorvelLv2Ui::setSamplePath(const std::string& path)
{
    // Keeps 256 bytes for the headers and keys around the path. With the 16384-byte buffer the
    // longest path sent is 16128 bytes; a longer one is dropped without a message.
    if (path.size() + 256 > sizeof message_)
        return;
    sendPatch(urids_.patchSet, urids_.sample,
              [&] { lv2_atom_forge_path(&forge_, path.c_str(), std::uint32_t(path.size())); });
}

void QuorvelLv2Ui::setLoopBounds(std::uint32_t start, std::uint32_t stop)
{
    // The properties travel as signed 32-bit integers, so larger positions are capped: 3000000000
    // is sent as 2147483647 instead of turning negative.
    auto frames = [](std::uint32_t f) { return std::int32_t(std::min<std::uint32_t>(f, INT32_MAX)); };
    sendPatch(urids_.patchSet, urids_.loopStart, [&] { lv2_atom_forge_int(&forge_, frames(start)); });
    sendPatch(urids_.patchSet, urids_.loopEnd, [&] { lv2_atom_forge_int(&forge_, frames(stop)); });
}

// Takes two kinds of events: plain floats on the parameter ports, where the port index is the
// parameter id, and patch:Set objects on the notify port. Anything else is ignored.
void QuorvelLv2Ui::portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
{
    if (format == 0 && port < kNumberOfParameters && size == sizeof(float)) {
        proxy_->portChanged(port, *static_cast<const float*>(buffer));
        return;
    }
    if (port != kPortNotify || format != eventTransfer_ || size < sizeof(LV2_Atom))
        return;
    const auto* atom = static_cast<const LV2_Atom*>(buffer);
    // Both object types are accepted because some hosts still deliver the older Blank form, which
    // has the same layout.
    if (atom->type != urids_.atomObject && atom->type != urids_.atomBlank)
        return;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
    if (object->body.otype != urids_.patchSet)
        return;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    // The argument list must end with 0. A key that is absent leaves its pointer null, which the
    // next check relies on.
    lv2_atom_object_get(object, urids_.patchProperty, &property, urids_.patchValue, &value, 0);
    if (property == nullptr || value == nullptr || property->type != urids_.atomUrid)
        return;
    const LV2_URID key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
    if (key == urids_.grainDisplay && value->type == urids_.atomChunk) {
        proxy_->grainsArrived(LV2_ATOM_BODY_CONST(value), value->size);
        return;
    }
    if (key == urids_.sample && value->type == urids_.atomPath) {
        const char* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
        // The atom's size bounds the search for the terminator, so a path without one is not read
        // past its body.
        proxy_->sampleAnnounced(std::string(text, strnlen(text, value->size)));
    } else if (value->type == urids_.atomInt && value->size >= sizeof(std::int32_t)) {
        const std::int32_t frames = reinterpret_cast<const LV2_Atom_Int*>(value)->body;
        // A negative position becomes 0 before the unsigned conversion; -1 would otherwise turn
        // into 4294967295.
        const auto f = std::uint32_t(std::max<std::int32_t>(frames, 0));
        if (key == urids_.loopStart)
            proxy_->loopStartAnnounced(f);
        else if (key == urids_.loopEnd)
            proxy_->loopEndAnnounced(f);
    }
}

// The editor's events are handled here, so it reacts as often as the host calls. Returning 0 tells
// the host that the UI is still open.
int QuorvelLv2Ui::idle()
{
    ui::Application::shared().processEvents();
    return 0;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char* bundlePath, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    // Exceptions must not cross the C interface into the host. A null handle reports the failure,
    // the same answer create() gives for a missing feature.
    try {
        return QuorvelLv2Ui::create(bundlePath, write, controller, widget, features);
    } catch (...) {
        return nullptr;
    }
}

void cleanup(LV2UI_Handle h) { delete static_cast<QuorvelLv2Ui*>(h); }

void portEvent(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    // An event whose handling throws is dropped, and the UI stays open for the next one.
    try {
        static_cast<QuorvelLv2Ui*>(h)->portEvent(port, size, format, buffer);
    } catch (...) {
    }
}

int idle(LV2UI_Handle h)
{
    try {
        return static_cast<QuorvelLv2Ui*>(h)->idle();
    } catch (...) {
        return 0;
    }
}

const void* extensionData(const char* uri)
{
    // Static, because the host keeps using the returned pointer after this call.
    static const LV2UI_Idle_Interface idleInterface{idle};
    return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr;
}

const LV2UI_Descriptor descriptor{kUiUri, instantiate, cleanup, portEvent, extensionData};

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    // Hosts count up from 0 until they get null, so a second UI would need its own index here.
    return index == 0 ? &descriptor : nullptr;
}
