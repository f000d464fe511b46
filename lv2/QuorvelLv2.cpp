#include "lv2/QuorvelLv2.h"

#include "lv2/Lv2Features.h"

#include "platform/au/AudioComponent.h"
#include "audiofile/DecodedAudio.h"

#include <lv2/atom/util.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvel::lv2 {

namespace {

constexpr std::uint32_t kDefaultMaxFrames = 4096;

std::uint32_t maxBlockLength(const LV2_Options_Option* options, const Lv2Urids& urids)
{
    for (const LV2_Options_Option* o = options; o != nullptr && o->key != 0; ++o) {
        if (o->key != urids.maxBlockLength || o->value == nullptr)
            continue;
        if (o->type == urids.atomInt && o->size == sizeof(std::int32_t)) {
            const auto v = *static_cast<const std::int32_t*>(o->value);
            if (v > 0)
                return std::uint32_t(v);
        }
        if (o->type == urids.atomLong && o->size == sizeof(std::int64_t)) {
            const auto v = *static_cast<const std::int64_t*>(o->value);
            if (v > 0 && v <= std::numeric_limits<std::int32_t>::max())
                return std::uint32_t(v);
        }
    }
    return kDefaultMaxFrames;
}

// Whether the host says it freewheels through an option at instantiation (hosts more
// often say it through the lv2:freeWheeling port, which then takes precedence).
bool freeWheelingOption(const LV2_Options_Option* options, const Lv2Urids& urids)
{
    for (const LV2_Options_Option* o = options; o != nullptr && o->key != 0; ++o) {
        if (o->key != urids.freeWheeling || o->value == nullptr)
            continue;
        if ((o->type == urids.atomBool || o->type == urids.atomInt) && o->size == sizeof(std::int32_t))
            return *static_cast<const std::int32_t*>(o->value) != 0;
        if (o->type == urids.atomFloat && o->size == sizeof(float))
            return *static_cast<const float*>(o->value) > 0.5f;
    }
    return false;
}

// A frame count from a patch:Set value: integers as they are, floating point truncated,
// both clamped to what a frame index can hold. Nothing for other types.
bool frameValue(const LV2_Atom* atom, const Lv2Urids& u, std::uint32_t& out)
{
    double v = 0.0;
    if (atom->type == u.atomInt && atom->size >= sizeof(std::int32_t))
        v = double(reinterpret_cast<const LV2_Atom_Int*>(atom)->body);
    else if (atom->type == u.atomLong && atom->size >= sizeof(std::int64_t)) {
        std::int64_t body = 0;  // copied: the host's buffer may be only 32-bit aligned
        std::memcpy(&body, LV2_ATOM_BODY_CONST(atom), sizeof body);
        v = double(body);
    }
    else if (atom->type == u.atomFloat && atom->size >= sizeof(float))
        v = double(reinterpret_cast<const LV2_Atom_Float*>(atom)->body);
    else if (atom->type == u.atomDouble && atom->size >= sizeof(double))
        std::memcpy(&v, LV2_ATOM_BODY_CONST(atom), sizeof v);
    else
        return false;
    if (std::isnan(v))
        return false;
    out = std::uint32_t(std::clamp(v, 0.0, double(std::numeric_limits<std::uint32_t>::max())));
    return true;
}

// The sample and loop as held (by the instrument, or as the audio thread expects it to
// be once its jobs are done), and whether a job would leave them as they are: the same
// file, or the same loop bound once a loop end is cut at the end of the sample as the
// worker cuts it. The one definition of an unchanged set, for the audio thread and the
// worker alike.
struct HeldSample {
    bool loaded = false;
    std::uint32_t frames = 0;
    std::uint32_t loopStart = 0;
    std::uint32_t loopStop = 0;
    std::string_view path;
};

bool leavesAsItIs(const HeldSample& held, JobKind kind, std::uint32_t value, std::string_view path)
{
    switch (kind) {
    case JobKind::loadSample:
        return held.loaded && path == held.path;
    case JobKind::setLoopStart:
        return value == held.loopStart;
    case JobKind::setLoopEnd:
        return (held.loaded ? std::min(value, held.frames) : value) == held.loopStop;
    default:
        return false;
    }
}

// What to do when the instrument inside the bundle does not load: a library the loader
// could not find comes from the system, anything else from a bundle taken apart.
const char* bundleAdvice(const std::string& error)
{
    if (error.find("cannot open shared object file") != std::string::npos)
        return "install the system package that holds it (Quorvel.lv2 needs libsndfile1, libsoxr0, "
               "libfftw3-single3 and libplist3, its editor libqt6widgets6)";
    return "reinstall Quorvel.lv2 as one whole folder";
}

} // namespace

QuorvelLv2::QuorvelLv2(double rate, const LV2_URID_Map& map) : rate_(rate), urids_(map)
{
    for (std::size_t i = 0; i < kNumberOfParameters; ++i)
        applied_[i] = kParameters[i].constructionValue;
}

QuorvelLv2* QuorvelLv2::create(double rate, const char* bundlePath, const LV2_Feature* const* features)
{
    auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(findFeature(features, LV2_URID__map)));
    auto* log = static_cast<LV2_Log_Log*>(const_cast<void*>(findFeature(features, LV2_LOG__log)));
    LV2_Log_Logger logger{};
    lv2_log_logger_init(&logger, map, log);
    if (map == nullptr) {
        lv2_log_error(&logger, "Quorvel: the host offers no URID map (urid:map); it cannot run this plug-in\n");
        return nullptr;
    }
    auto* schedule = static_cast<LV2_Worker_Schedule*>(const_cast<void*>(findFeature(features, LV2_WORKER__schedule)));
    if (schedule == nullptr) {
        lv2_log_error(&logger, "Quorvel: the host offers no worker (work:schedule); it cannot run this plug-in\n");
        return nullptr;
    }

    // Refused before anything is made: the instrument's memory grows with the rate.
    if (!isPlayableSampleRate(rate)) {
        lv2_log_error(&logger, "Quorvel: %s; set the host's sample rate between them\n",
                      QuorvelInstance::rateRefusal(rate).c_str());
        return nullptr;
    }

    std::unique_ptr<QuorvelLv2> self(new QuorvelLv2(rate, *map));
    self->logger_ = logger;
    self->schedule_ = schedule;
    const auto* options = static_cast<const LV2_Options_Option*>(findFeature(features, LV2_OPTIONS__options));
    self->maxFrames_ = maxBlockLength(options, self->urids_);
    const std::string component =
        (std::filesystem::path(bundlePath) / kComponentDirectory / kComponentBundleName).string();
    if (!self->instrument_.openBundle(component)) {
        lv2_log_error(&logger, "Quorvel: %s; %s\n", self->instrument_.error().c_str(),
                      bundleAdvice(self->instrument_.error()));
        return nullptr;
    }
    if (!self->instrument_.initialize(rate, self->maxFrames_)) {
        lv2_log_error(&logger, "Quorvel: %s\n", self->instrument_.error().c_str());
        return nullptr;
    }
    self->freeWheelOption_ = freeWheelingOption(options, self->urids_);
    if (self->freeWheelOption_ && self->instrument_.setOfflineRender(true))
        self->offlineSent_ = true;
    lv2_atom_forge_init(&self->forge_, map);
    self->capture_.allocate(rate, self->captureSeconds_);
    return self.release();
}

void QuorvelLv2::connectPort(std::uint32_t port, void* data)
{
    if (port < kNumberOfParameters) {
        parameterPorts_[port] = static_cast<const float*>(data);
        return;
    }
    switch (port) {
    case kPortControl: control_ = static_cast<const LV2_Atom_Sequence*>(data); break;
    case kPortNotify: notify_ = static_cast<LV2_Atom_Sequence*>(data); break;
    case kPortOutLeft: outLeft_ = static_cast<float*>(data); break;
    case kPortOutRight: outRight_ = static_cast<float*>(data); break;
    case kPortMpe: mpePort_ = static_cast<const float*>(data); break;
    case kPortCapture: capturePort_ = static_cast<const float*>(data); break;
    case kPortCaptureSeconds: captureSecondsPort_ = static_cast<const float*>(data); break;
    case kPortInputLevel: inputLevelPort_ = static_cast<float*>(data); break;
    case kPortInputClipped: inputClippedPort_ = static_cast<float*>(data); break;
    case kPortInLeft: inLeft_ = static_cast<const float*>(data); break;
    case kPortInRight: inRight_ = static_cast<const float*>(data); break;
    case kPortFreeWheel: freeWheelPort_ = static_cast<const float*>(data); break;
    case kPortRenderWorkers: renderWorkersPort_ = static_cast<const float*>(data); break;
    default: break;
    }
}

void QuorvelLv2::activate()
{
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        AudioUnitReset(instrument_.unit(), kAudioUnitScope_Global, 0);
    }
    // The capture buffer is made again only for another length (a take waiting in it
    // is then lost, as the port's comment tells the user).
    if (captureSecondsPort_ != nullptr) {
        const double seconds = std::clamp(double(*captureSecondsPort_), CaptureBuffer::kMinSeconds,
                                          CaptureBuffer::kMaxSeconds);
        if (std::isfinite(seconds) && std::llround(seconds) != std::llround(captureSeconds_)) {
            captureSeconds_ = double(std::llround(seconds));
            capture_.allocate(rate_, captureSeconds_);
        }
    }
    // A host may have moved the ports while the plug-in was inactive.
    applyAllParameters_ = true;
    mpeAll_ = true;
    workersSent_ = -1;
    announcePending_ = true;
}

// ---- audio thread ------------------------------------------------------------------

void QuorvelLv2::run(std::uint32_t frames)
{
    startNotifications();
    takeRestore();
    followFreeWheeling();
    applyParameterPorts();
    applyMpePort();
    applyRenderWorkersPort();
    captureInputs(frames);
    if (announcePending_)
        announce();
    handleEvents(frames);
    sendGrainDisplay(frames);
    if (notifying_)
        lv2_atom_forge_pop(&forge_, &notifyFrame_);
    notifying_ = false;
}

void QuorvelLv2::startNotifications()
{
    notifying_ = false;
    if (notify_ == nullptr)
        return;
    const std::uint32_t capacity = notify_->atom.size;
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(notify_), capacity);
    notifying_ = lv2_atom_forge_sequence_head(&forge_, &notifyFrame_, 0) != 0;
}

void QuorvelLv2::applyParameterPorts()
{
    for (std::size_t i = 0; i < kNumberOfParameters; ++i) {
        const float* port = parameterPorts_[i];
        if (port == nullptr)
            continue;
        const float value = *port;
        if (!applyAllParameters_ && std::bit_cast<std::uint32_t>(value) == std::bit_cast<std::uint32_t>(applied_[i]))
            continue;
        const bool reverseTurned = i == kParam_ReverseFile && isOn(value) != isOn(applied_[i]);
        // Straight through the instance API: the set can only fail for a bad handle.
        AudioUnitSetParameter(instrument_.unit(), AudioUnitParameterID(i), kAudioUnitScope_Global, 0, value, 0);
        applied_[i] = value;
        // The instrument turns the sample round when the loop bounds arrive again, as
        // the editor sends them after a press of its reverse button.
        if (reverseTurned)
            schedule(JobKind::reapplyLoop, 0, nullptr, 0);
    }
    applyAllParameters_ = false;
}

// A freewheeling host renders without a deadline (an export): the instrument then plays
// every control change from the next slice, waiting for what it needs. The property is
// set by the worker, which such hosts run inside schedule_work, so it holds from this
// very cycle there. A job the host had no room for is tried again next cycle.
void QuorvelLv2::followFreeWheeling()
{
    const bool freeWheeling = freeWheelPort_ != nullptr ? *freeWheelPort_ > 0.5f : freeWheelOption_;
    if (freeWheeling == offlineSent_)
        return;
    if (schedule(JobKind::setOfflineRender, freeWheeling ? 1 : 0, nullptr, 0))
        offlineSent_ = freeWheeling;
}

// The MPE switch is a property of the instrument, set on the worker like every
// control call that is not a parameter; a job the host had no room for goes again.
void QuorvelLv2::applyMpePort()
{
    if (mpePort_ == nullptr)
        return;
    const bool on = isOn(*mpePort_) && !std::isnan(*mpePort_);
    if (!mpeAll_ && on == mpeApplied_)
        return;
    if (schedule(JobKind::setMpe, on ? 1 : 0, nullptr, 0)) {
        mpeApplied_ = on;
        mpeAll_ = false;
    }
}

// The worker threads are started and stopped on the worker, never here: this thread
// only sends a count that changed (a job the host had no room for goes again).
void QuorvelLv2::applyRenderWorkersPort()
{
    if (renderWorkersPort_ == nullptr || !std::isfinite(*renderWorkersPort_))
        return;
    const auto count = std::int32_t(std::clamp(std::lround(*renderWorkersPort_), 0L, long(kMaxPortWorkers)));
    if (count == workersSent_)
        return;
    if (schedule(JobKind::setRenderWorkers, std::uint32_t(count), nullptr, 0))
        workersSent_ = count;
}

// The inputs go into the capture buffer while the Capture port is on; when a take
// ends the worker makes it the sample.
void QuorvelLv2::captureInputs(std::uint32_t frames)
{
    const bool on = capturePort_ != nullptr && isOn(*capturePort_) && !std::isnan(*capturePort_);
    if (capture_.write(on, inLeft_, inRight_, frames))
        captureJobWaiting_ = true;
    if (captureJobWaiting_)
        captureJobWaiting_ = !schedule(JobKind::takeCapture, 0, nullptr, 0);
    if (inputLevelPort_ != nullptr)
        *inputLevelPort_ = capture_.inputPeak();
    if (inputClippedPort_ != nullptr)
        *inputClippedPort_ = capture_.clipped() ? 1.0f : 0.0f;
}

void QuorvelLv2::handleEvents(std::uint32_t frames)
{
    // The events are read through copies of their headers: the atom format asks for
    // 64-bit alignment, but hosts in the field (jalv 1.6) hand over sequences that
    // are only 32-bit aligned.
    //
    // MIDI goes to the instrument with its frame, and the instrument plays it there: the
    // cycle renders in one call. A frame before the previous event's is taken as that
    // one's, which keeps the events in the order they came.
    std::uint32_t position = 0;  // frames of the cycle rendered so far
    std::uint32_t latest = 0;    // the frame of the last MIDI event sent
    if (control_ != nullptr) {
        const auto* base = reinterpret_cast<const std::uint8_t*>(control_);
        const std::uint8_t* end = base + sizeof(LV2_Atom) + control_->atom.size;
        const std::uint8_t* event = base + sizeof(LV2_Atom_Sequence);
        constexpr std::size_t kHeader = sizeof(std::int64_t) + sizeof(LV2_Atom);
        while (end - event >= std::ptrdiff_t(kHeader)) {
            std::int64_t time = 0;
            LV2_Atom atom{};
            std::memcpy(&time, event, sizeof time);
            std::memcpy(&atom, event + sizeof time, sizeof atom);
            const std::uint8_t* body = event + kHeader;
            if (std::uint64_t(end - body) < atom.size)
                break;
            if (atom.type == urids_.midiEvent) {
                latest = std::uint32_t(std::clamp<std::int64_t>(time, latest, frames));
                handleMidi(body, atom.size, latest - position);
            } else if ((atom.type == urids_.atomObject || atom.type == urids_.atomBlank) &&
                       atom.size >= sizeof(LV2_Atom_Object_Body)) {
                const auto* object = reinterpret_cast<const LV2_Atom_Object*>(event + sizeof time);
                if (object->body.otype == urids_.patchSet) {
                    // A host that works inside schedule_work (freewheeling, exporting)
                    // changes the instrument right here: it has played up to the last
                    // note sent before, and the change is heard from there on.
                    renderUntil(position, latest);
                    handlePatchSet(object);
                }
                else if (object->body.otype == urids_.patchGet)
                    announce();
            }
            event = body + lv2_atom_pad_size(atom.size);
        }
    }
    renderUntil(position, frames);
}

void QuorvelLv2::renderUntil(std::uint32_t& position, std::uint32_t end)
{
    if (outLeft_ == nullptr || outRight_ == nullptr) {
        position = end;
        return;
    }
    while (position < end) {
        const std::uint32_t n = std::min(end - position, maxFrames_);
        float* left = outLeft_ + position;
        float* right = outRight_ + position;
        if (!instrument_.render(sampleTime_, n, left, right)) {
            std::fill(left, left + n, 0.0f);
            std::fill(right, right + n, 0.0f);
        }
        sampleTime_ += n;
        position += n;
    }
}

void QuorvelLv2::handleMidi(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t offset)
{
    // Channel messages only; the instrument ignores system messages anyway.
    if (size == 0 || bytes[0] < 0x80 || bytes[0] >= 0xF0)
        return;
    instrument_.sendMidi(MidiMessage{bytes[0], size > 1 ? bytes[1] : std::uint8_t(0), size > 2 ? bytes[2] : std::uint8_t(0)},
                         offset);
}

void QuorvelLv2::handlePatchSet(const LV2_Atom_Object* set)
{
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(set, urids_.patchProperty, &property, urids_.patchValue, &value, 0);
    if (property == nullptr || value == nullptr || property->type != urids_.atomUrid)
        return;
    const LV2_URID key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
    if (key == urids_.grainDisplay) {
        if (value->type == urids_.atomBool && value->size >= sizeof(std::int32_t)) {
            grainDisplayWanted_ = reinterpret_cast<const LV2_Atom_Bool*>(value)->body != 0;
            framesSinceGrains_ = 0;
        }
        return;
    }
    if (key == urids_.sample) {
        if (value->type != urids_.atomPath && value->type != urids_.atomString)
            return;
        const char* path = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
        const auto bytes = std::uint32_t(strnlen(path, value->size));
        if (bytes > 0)
            scheduleSet(JobKind::loadSample, 0, path, bytes);
        return;
    }
    std::uint32_t frame = 0;
    if (key == urids_.loopStart && frameValue(value, urids_, frame))
        scheduleSet(JobKind::setLoopStart, frame, nullptr, 0);
    else if (key == urids_.loopEnd && frameValue(value, urids_, frame))
        scheduleSet(JobKind::setLoopEnd, frame, nullptr, 0);
}

// Hosts send a property's value again and again without a change (an automation lane
// sends it every cycle, a preset or a relocate sends them all), and each set that
// reached the instrument would hand the sample over again and end every grain.
void QuorvelLv2::scheduleSet(JobKind kind, std::uint32_t value, const char* path, std::uint32_t pathBytes)
{
    if (changesNothing(kind, value, path, pathBytes))
        return;
    if (schedule(kind, value, path, pathBytes))
        expectAfter(kind, value, path, pathBytes);
}

// Whether the instrument holds what the set asks for already: the same file, or the
// same loop bound once the worker has cut a loop end at the end of the sample.
bool QuorvelLv2::changesNothing(JobKind kind, std::uint32_t value, const char* path, std::uint32_t pathBytes) const
{
    const ExpectedSample& e = expected_;
    if (kind == JobKind::loadSample ? !e.pathKnown : !e.loopKnown)
        return false;
    const HeldSample held{e.loaded, e.frames, e.loopStart, e.loopStop, std::string_view(e.path.data(), e.pathBytes)};
    return leavesAsItIs(held, kind, value, std::string_view(path != nullptr ? path : "", pathBytes));
}

void QuorvelLv2::expectAfter(JobKind kind, std::uint32_t value, const char* path, std::uint32_t pathBytes)
{
    ExpectedSample& e = expected_;
    switch (kind) {
    case JobKind::loadSample:
        // A file that loads plays whole, at a length only the worker learns.
        e.pathKnown = true;
        e.loaded = true;
        e.pathBytes = pathBytes;
        std::memcpy(e.path.data(), path, pathBytes);
        e.loopKnown = false;
        break;
    case JobKind::setLoopStart:
        e.loopStart = value;
        break;
    case JobKind::setLoopEnd:
        e.loopStop = e.loaded ? std::min(value, e.frames) : value;
        break;
    default:
        break;
    }
}

// A restore (on another thread) has handed the instrument a sample: what this thread
// expects and announces comes back from the worker's record.
void QuorvelLv2::takeRestore()
{
    if (!restored_.load(std::memory_order_relaxed) || !restored_.exchange(false, std::memory_order_acquire))
        return;
    expected_.pathKnown = false;
    expected_.loopKnown = false;
    if (!schedule(JobKind::answerRecord, 0, nullptr, 0))
        restored_.store(true, std::memory_order_relaxed);  // the worker's ring is full: next cycle
}

bool QuorvelLv2::schedule(JobKind kind, std::uint32_t value, const char* path, std::uint32_t pathBytes)
{
    // A path the instrument could not keep is dropped here; nothing can be logged on
    // this thread, so the announcement that follows keeps showing the sample held.
    if (pathBytes > kMaxPathBytes) {
        announcePending_ = true;
        return false;
    }
    JobHeader header;
    header.kind = kind;
    header.value = value;
    header.pathBytes = pathBytes;
    std::memcpy(job_.data(), &header, sizeof header);
    if (pathBytes > 0)
        std::memcpy(job_.data() + sizeof header, path, pathBytes);
    if (schedule_->schedule_work(schedule_->handle, std::uint32_t(sizeof header + pathBytes), job_.data()) !=
        LV2_WORKER_SUCCESS)
        return false;
    // Every job but the MPE switch and the worker count is answered with the record;
    // a take becomes a sample this thread cannot foresee.
    if (kind == JobKind::setMpe || kind == JobKind::setRenderWorkers)
        return true;
    ++sampleJobsOut_;
    if (kind == JobKind::takeCapture) {
        expected_.pathKnown = false;
        expected_.loopKnown = false;
    }
    return true;
}

void QuorvelLv2::announce()
{
    announcePending_ = true;
    if (!notifying_)
        return;
    auto setProperty = [&](LV2_URID key, auto&& writeValue) {
        LV2_Atom_Forge_Frame frame;
        if (lv2_atom_forge_frame_time(&forge_, 0) == 0 || lv2_atom_forge_object(&forge_, &frame, 0, urids_.patchSet) == 0)
            return false;
        lv2_atom_forge_key(&forge_, urids_.patchProperty);
        lv2_atom_forge_urid(&forge_, key);
        lv2_atom_forge_key(&forge_, urids_.patchValue);
        const bool written = writeValue() != 0;
        lv2_atom_forge_pop(&forge_, &frame);
        return written;
    };
    bool ok = true;
    if (announced_.loaded != 0)
        ok = setProperty(urids_.sample, [&] {
            return lv2_atom_forge_path(&forge_, announcedPath_.data(), announced_.pathBytes);
        });
    ok = ok && setProperty(urids_.loopStart, [&] {
        return lv2_atom_forge_int(&forge_, std::int32_t(std::min<std::uint32_t>(announced_.loopStart, INT32_MAX)));
    });
    ok = ok && setProperty(urids_.loopEnd, [&] {
        return lv2_atom_forge_int(&forge_, std::int32_t(std::min<std::uint32_t>(announced_.loopStop, INT32_MAX)));
    });
    // What did not fit goes out with the next cycle.
    announcePending_ = !ok;
}

// The grains sounding, for a UI that asked: read from the instrument after the cycle's
// rendering (a copy of a fixed size, no wait) and sent only while new, at most
// kGrainMessagesPerSecond times a second, cut after the last grain.
void QuorvelLv2::sendGrainDisplay(std::uint32_t frames)
{
    if (!grainDisplayWanted_ || !notifying_)
        return;
    framesSinceGrains_ += frames;
    const auto interval = static_cast<std::uint64_t>(std::ceil(rate_ / kGrainMessagesPerSecond));
    if (framesSinceGrains_ < interval)
        return;
    QuorvelGrainDisplay& shot = grainShot_;
    UInt32 size = sizeof shot;
    if (AudioUnitGetProperty(instrument_.unit(), kQuorvelProperty_GrainDisplay, kAudioUnitScope_Global, 0, &shot,
                             &size) != noErr ||
        shot.sequence == grainsSent_)
        return;
    const auto bytes = static_cast<std::uint32_t>(offsetof(QuorvelGrainDisplay, grains) +
                                                  std::min(shot.grainCount, QuorvelGrainDisplay::kMaxGrains) *
                                                      sizeof(QuorvelGrainDisplay::Grain));
    LV2_Atom_Forge_Frame frame;
    if (lv2_atom_forge_frame_time(&forge_, 0) == 0 || lv2_atom_forge_object(&forge_, &frame, 0, urids_.patchSet) == 0)
        return;
    lv2_atom_forge_key(&forge_, urids_.patchProperty);
    lv2_atom_forge_urid(&forge_, urids_.grainDisplay);
    lv2_atom_forge_key(&forge_, urids_.patchValue);
    const bool written = lv2_atom_forge_atom(&forge_, bytes, urids_.atomChunk) != 0 &&
                         lv2_atom_forge_write(&forge_, &shot, bytes) != 0;
    lv2_atom_forge_pop(&forge_, &frame);
    if (written) {
        grainsSent_ = shot.sequence;
        framesSinceGrains_ = 0;
    }
}

LV2_Worker_Status QuorvelLv2::workResponse(std::uint32_t size, const void* data)
{
    SampleAnnouncement a;
    if (size < sizeof a)
        return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&a, data, sizeof a);
    if (a.pathBytes > kMaxPathBytes || size < sizeof a + a.pathBytes)
        return LV2_WORKER_ERR_UNKNOWN;
    takeAnnouncement(a, static_cast<const char*>(data) + sizeof a);
    return LV2_WORKER_SUCCESS;
}

void QuorvelLv2::takeAnnouncement(const SampleAnnouncement& a, const char* path)
{
    announced_ = a;
    std::memcpy(announcedPath_.data(), path, a.pathBytes);
    announcedPath_[a.pathBytes] = '\0';
    announcePending_ = true;
    // The answer to the last job out is what the instrument holds.
    if (sampleJobsOut_ > 0)
        --sampleJobsOut_;
    if (sampleJobsOut_ == 0) {
        expected_.pathKnown = true;
        expected_.loopKnown = true;
        expected_.loaded = a.loaded != 0;
        expected_.frames = a.frames;
        expected_.loopStart = a.loopStart;
        expected_.loopStop = a.loopStop;
        expected_.pathBytes = a.pathBytes;
        std::memcpy(expected_.path.data(), path, a.pathBytes);
    }
}

// ---- worker ------------------------------------------------------------------------

LV2_Worker_Status QuorvelLv2::work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                                   std::uint32_t size, const void* data)
{
    JobHeader job;
    if (size < sizeof job)
        return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&job, data, sizeof job);
    if (job.pathBytes > kMaxPathBytes || size < sizeof job + job.pathBytes)
        return LV2_WORKER_ERR_UNKNOWN;
    const std::string path(static_cast<const char*>(data) + sizeof job, job.pathBytes);

    // What the audio thread could not tell apart (while a file or a restore was out)
    // is told apart here: a set that changes nothing never reaches the instrument.
    bool unchanged = false;
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        const HeldSample held{record_.loaded, record_.frames, record_.loopStart, record_.loopStop, record_.path};
        unchanged = leavesAsItIs(held, job.kind, job.value, path);
    }
    if (unchanged)
        return respondWithRecord(respond, handle);

    switch (job.kind) {
    case JobKind::setOfflineRender: {
        std::lock_guard<std::mutex> lock(recordMutex_);
        instrument_.setOfflineRender(job.value != 0);
        return LV2_WORKER_SUCCESS;
    }
    case JobKind::loadSample:
        loadSample(path, false, 0, 0, false);
        break;
    case JobKind::setMpe: {
        const UInt32 on = job.value != 0 ? 1 : 0;
        std::lock_guard<std::mutex> lock(recordMutex_);
        AudioUnitSetProperty(instrument_.unit(), kQuorvelProperty_MpeMode, kAudioUnitScope_Global, 0, &on, sizeof on);
        return LV2_WORKER_SUCCESS;
    }
    case JobKind::setRenderWorkers: {
        // A pool beside the host's own threads: never more workers than spare cores.
        const unsigned cores = std::thread::hardware_concurrency();
        const UInt32 count = std::min<UInt32>(job.value, cores > 1 ? cores - 1 : 0);
        std::lock_guard<std::mutex> lock(recordMutex_);
        AudioUnitSetProperty(instrument_.unit(), kQuorvelProperty_RenderWorkers, kAudioUnitScope_Global, 0, &count,
                             sizeof count);
        return LV2_WORKER_SUCCESS;
    }
    case JobKind::takeCapture:
        takeCapture();
        break;
    case JobKind::answerRecord:
        break;
    case JobKind::setLoopStart:
    case JobKind::setLoopEnd:
    case JobKind::reapplyLoop: {
        std::lock_guard<std::mutex> lock(recordMutex_);
        if (job.kind == JobKind::setLoopStart)
            record_.loopStart = job.value;
        else if (job.kind == JobKind::setLoopEnd)
            record_.loopStop = job.value;
        if (record_.loaded)
            applyLoop(job.kind == JobKind::setLoopEnd);
        break;
    }
    default:
        return LV2_WORKER_ERR_UNKNOWN;
    }
    return respondWithRecord(respond, handle);
}

LV2_Worker_Status QuorvelLv2::respondWithRecord(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle)
{
    std::vector<unsigned char> message;
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        const SampleAnnouncement a = announcementOf(record_);
        message.resize(sizeof a + a.pathBytes);
        std::memcpy(message.data(), &a, sizeof a);
        std::memcpy(message.data() + sizeof a, record_.path.data(), a.pathBytes);
    }
    return respond(handle, std::uint32_t(message.size()), message.data());
}

// The loop the host set, cut at the end of the sample. A pair that leaves nothing to
// play (a start past the end, or one end moved past the other) is not handed on: the
// instrument keeps the loop it plays, and the record keeps the host's values, so that
// a host moving both ends one at a time ends on the loop it meant.
void QuorvelLv2::applyLoop(bool endMoved)
{
    if (endMoved && record_.loopStop > record_.frames) {
        lv2_log_warning(&logger_, "Quorvel: the loop end %u lies past the end of the sample (%u frames); the loop "
                                  "ends there\n",
                        unsigned(record_.loopStop), unsigned(record_.frames));
        record_.loopStop = record_.frames;
    }
    if (instrument_.setLoopBounds(LoopRange{record_.loopStart, record_.loopStop}))
        return;
    const LoopRange held = instrument_.loopBounds().value_or(LoopRange{});
    lv2_log_warning(&logger_, "Quorvel: the loop %u..%u leaves nothing of the sample (%u frames) to play; the loop "
                              "%u..%u plays on\n",
                    unsigned(record_.loopStart), unsigned(record_.loopStop), unsigned(record_.frames),
                    unsigned(held.start), unsigned(held.stop));
}

SampleAnnouncement QuorvelLv2::announcementOf(const SampleRecord& record) const
{
    SampleAnnouncement a;
    a.loaded = record.loaded ? 1 : 0;
    a.frames = record.frames;
    a.loopStart = record.loopStart;
    a.loopStop = record.loopStop;
    a.pathBytes = record.loaded ? std::uint32_t(std::min<std::size_t>(record.path.size(), kMaxPathBytes)) : 0;
    return a;
}

void QuorvelLv2::takeCapture()
{
    std::vector<float> take;
    if (!capture_.take(take))
        return;
    const std::string name = captureName();
    const auto frames = std::uint32_t(take.size() / 2);
    std::lock_guard<std::mutex> lock(recordMutex_);
    // Handed over as a decoded file is: audio data, path, the whole take as loop.
    if (!instrument_.handOverSample(take, name, LoopRange{0, frames})) {
        lv2_log_error(&logger_, "Quorvel: the take did not reach the instrument: %s\n", instrument_.error().c_str());
        return;
    }
    record_ = SampleRecord{name, true, frames, 0, frames};
    take_ = std::move(take);
}

bool QuorvelLv2::loadSample(const std::string& path, bool keepLoop, std::uint32_t loopStart, std::uint32_t loopStop,
                            bool restoring)
{
    DecodedAudio decoded;
    decoded.status = AudioFileStatus::tooLong;
    if (path.size() > kMaxPathBytes) {
        decoded.message = "the path of '" + path.substr(0, 64) + "...' is longer than " +
                          std::to_string(kMaxPathBytes) + " bytes; move the file to a shorter path";
    } else if (!std::filesystem::path(path).is_absolute()) {
        // LV2 hosts hand plug-ins absolute paths; a relative one would be read against
        // whatever folder the host runs in, and saved so.
        decoded.status = AudioFileStatus::notOpen;
        decoded.message = "the path '" + path + "' is relative; the host must give the file's absolute path";
    } else {
        decoded = decodeStereoFloat(path, rate_);
        if (decoded.ok() && decoded.frameCount() == 0) {
            decoded.status = AudioFileStatus::notOpen;
            decoded.message = "'" + path + "' holds no audio";
        }
        // Grains read between neighbouring frames: a single frame would play silence.
        if (decoded.ok() && decoded.frameCount() == 1) {
            decoded.status = AudioFileStatus::notOpen;
            decoded.message = "'" + path + "' holds a single frame of audio; a sample needs at least two";
        }
        if (decoded.ok() && decoded.frameCount() > std::numeric_limits<std::uint32_t>::max()) {
            decoded.status = AudioFileStatus::tooLong;
            decoded.message = "'" + path + "' is too long for the instrument";
        }
    }

    std::lock_guard<std::mutex> lock(recordMutex_);
    if (!decoded.ok()) {
        if (restoring) {
            std::string reason = decoded.message;
            if (!reason.empty() && reason.back() == '.')
                reason.pop_back();  // the sentence goes on
            lv2_log_warning(&logger_, "Quorvel: the project's sample did not load: %s. The parameters are restored; "
                                      "load the sample again from the file chooser or the editor.\n",
                            reason.c_str());
            // Saving the project again keeps naming the missing file, unless another
            // sample is playing.
            if (!record_.loaded)
                record_ = keepLoop ? SampleRecord{path, false, 0, loopStart, loopStop} : SampleRecord{path};
        } else {
            lv2_log_error(&logger_, "Quorvel: could not load the sample: %s\n", decoded.message.c_str());
        }
        return false;
    }
    const auto frames = std::uint32_t(decoded.frameCount());
    // A project's loop saved before its file was shortened: cut at the new end, or the
    // whole sample when nothing of it would be left.
    if (keepLoop && std::min(loopStop, frames) <= loopStart) {
        lv2_log_warning(&logger_, "Quorvel: the project's loop %u..%u lies outside '%s' (%u frames); the whole "
                                  "sample loops\n",
                        unsigned(loopStart), unsigned(loopStop), path.c_str(), unsigned(frames));
        keepLoop = false;
    } else if (keepLoop && loopStop > frames) {
        lv2_log_note(&logger_, "Quorvel: the project's loop ends at %u, past the end of '%s' (%u frames); it ends "
                               "there\n",
                     unsigned(loopStop), path.c_str(), unsigned(frames));
        loopStop = frames;
    }
    if (!keepLoop) {
        loopStart = 0;
        loopStop = frames;
    }
    if (!instrument_.handOverSample(decoded.samples, path, LoopRange{loopStart, loopStop})) {
        lv2_log_error(&logger_, "Quorvel: %s\n", instrument_.error().c_str());
        return false;
    }
    record_ = SampleRecord{path, true, frames, loopStart, loopStop};
    take_ = {};
    return true;
}

} // namespace quorvel::lv2
