/*
 * Plays an LV2 plug-in offline through lilv. Lv2World finds the plug-in and hands out URIDs;
 * Lv2TestHost instantiates it, keeps one sequence open in input_ for the event methods to append
 * to, and closes, plays and reopens it in run(). Work the plug-in schedules goes into a ring that
 * a second thread empties, unless it is done inline, and its answers wait in responses_ until the
 * end of a run(). workMutex_ guards the ring, its flags and the answers; pendingMutex_ guards port
 * values restored from another thread.
 */
#include "Lv2TestHost.h"

#include "lv2/QuorvelLv2Uris.h"

#include <lilv/lilv.h>
#include <sndfile.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace qtest {

// The frame count is half the number of floats, so a trailing odd value is dropped: five floats
// give two frames. The fractional part of the rate is dropped as well.
bool writeStereoSample(const std::string& path, double rate, const std::vector<float>& interleaved)
{
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const auto frames = sf_count_t(interleaved.size() / 2);
    const bool written = sf_writef_float(file, interleaved.data(), frames) == frames;
    // sf_close comes first in the expression so that the file is closed after a short write too.
    return sf_close(file) == 0 && written;
}

using namespace quorvel::lv2;

// The map and unmap features carry this object's address, so the world must outlive the hosts made
// from it. plugin_ stays null when the path holds no plug-in with kPluginUri, and a host built on
// such a world is not ok().
Lv2World::Lv2World(const std::string& lv2Folder)
{
    map_.handle = this;
    map_.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<Lv2World*>(h)->map(uri); };
    unmap_.handle = this;
    unmap_.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<Lv2World*>(h)->unmap(id); };

    world_ = lilv_world_new();
    // Only this build's bundle and the system's specifications, never a user's plug-ins.
    LilvNode* path = lilv_new_string(world_, (lv2Folder + ":/usr/lib/lv2").c_str());
    lilv_world_set_option(world_, LILV_OPTION_LV2_PATH, path);
    lilv_node_free(path);
    lilv_world_load_all(world_);
    LilvNode* uri = lilv_new_uri(world_, kPluginUri);
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
}

// plugin_ belongs to the lilv world and goes with it, so it is not freed on its own.
Lv2World::~Lv2World() { lilv_world_free(world_); }

// Both the worker and the audio thread may map, hence the lock. The first URI gets 1, the next 2,
// since 0 is no valid URID in LV2; a URI seen before keeps its number, because emplace leaves an
// existing entry alone.
LV2_URID Lv2World::map(const char* uri)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The new id is worked out before the insertion. uris_ grows by one with each new id, so id n
    // sits at uris_[n - 1], which unmap() relies on.
    auto [it, added] = ids_.emplace(uri, LV2_URID(ids_.size() + 1));
    if (added)
        uris_.push_back(std::make_unique<std::string>(uri));
    return it->second;
}

// The strings are held by pointer, so a result stays valid when uris_ grows and moves its
// elements. Zero and ids not handed out yet give null.
const char* Lv2World::unmap(LV2_URID urid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1]->c_str() : nullptr;
}

// Returns early without a plug-in or when instantiation fails, leaving instance_ null. The options
// and features point at members of this object, and the ports at its vectors and arrays, so these
// must keep their addresses while the instance lives.
Lv2TestHost::Lv2TestHost(Lv2World& world, double rate, std::uint32_t maxBlock) : world_(world)
{
    if (world.plugin() == nullptr)
        return;
    maxBlock_ = std::int32_t(maxBlock);
    nominalBlock_ = std::int32_t(maxBlock);
    const LV2_URID intType = world.map(LV2_ATOM__Int);
    options_[0] = {LV2_OPTIONS_INSTANCE, 0, world.map(LV2_BUF_SIZE__maxBlockLength), sizeof maxBlock_, intType, &maxBlock_};
    options_[1] = {LV2_OPTIONS_INSTANCE, 0, world.map(LV2_BUF_SIZE__nominalBlockLength), sizeof nominalBlock_, intType,
                   &nominalBlock_};
    // An all-zero option ends the array, as the null pointer ends features_ below.
    options_[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};

    schedule_ = {this, scheduleWork};
    log_ = {this, logPrintf, logVprintf};
    mapFeature_ = {LV2_URID__map, world.mapFeature()};
    unmapFeature_ = {LV2_URID__unmap, world.unmapFeature()};
    scheduleFeature_ = {LV2_WORKER__schedule, &schedule_};
    logFeature_ = {LV2_LOG__log, &log_};
    optionsFeature_ = {LV2_OPTIONS__options, options_.data()};
    boundedFeature_ = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    features_ = {&mapFeature_, &unmapFeature_, &scheduleFeature_, &logFeature_, &optionsFeature_, &boundedFeature_,
                 nullptr};

    worker_ = std::thread([this] { workerLoop(); });
    instance_ = lilv_plugin_instantiate(world.plugin(), rate, features_.data());
    if (instance_ == nullptr)
        return;
    workerInterface_ =
        static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));

    const std::uint32_t ports = lilv_plugin_get_num_ports(world.plugin());
    // Sized once, before any port is connected: the plug-in keeps pointers into controls_, so a
    // later resize would leave them dangling.
    controls_.assign(ports, 0.0f);
    pendingControls_.assign(ports, std::nullopt);
    std::vector<float> defaults(ports, 0.0f);
    // lilv gives NaN for a port without a default, so defaults are copied just for the control
    // ports connected here and the other entries stay at zero.
    lilv_plugin_get_port_ranges_float(world.plugin(), nullptr, nullptr, defaults.data());
    for (std::uint32_t i = 0; i < kPortControl; ++i)
        controls_[i] = defaults[i];
    for (std::uint32_t i = 0; i < kPortControl; ++i)
        lilv_instance_connect_port(instance_, i, &controls_[i]);
    for (std::uint32_t i = kPortMpe; i <= kPortInputClipped; ++i) {
        controls_[i] = defaults[i];
        lilv_instance_connect_port(instance_, i, &controls_[i]);
    }
    // At least one sample, so that data() is a real pointer even for a maximum block of zero.
    silence_.assign(std::size_t(std::max<std::int32_t>(maxBlock_, 1)), 0.0f);
    lilv_instance_connect_port(instance_, kPortInLeft, silence_.data());
    lilv_instance_connect_port(instance_, kPortInRight, silence_.data());
    lilv_instance_connect_port(instance_, kPortControl, input_.data());
    lilv_instance_connect_port(instance_, kPortNotify, notify_.data());
    lilv_instance_connect_port(instance_, kPortFreeWheel, &freeWheel_);
    controls_[kPortRenderWorkers] = defaults[kPortRenderWorkers];
    lilv_instance_connect_port(instance_, kPortRenderWorkers, &controls_[kPortRenderWorkers]);
    lv2_atom_forge_init(&forge_, world.mapFeature());
    resetInput();
    lilv_instance_activate(instance_);
}

// The worker is joined before the instance is freed, because its jobs call into the instance. Jobs
// still queued are done first, unless the worker is held, in which case they are dropped.
Lv2TestHost::~Lv2TestHost()
{
    {
        std::lock_guard<std::mutex> lock(workMutex_);
        stopping_ = true;
    }
    workChanged_.notify_all();
    // The constructor returns before starting the thread when the world has no plug-in.
    if (worker_.joinable())
        worker_.join();
    if (instance_ != nullptr) {
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
}

// An unknown symbol throws, so a misspelt port name ends the test instead of reaching some other
// port.
std::uint32_t Lv2TestHost::portIndex(const char* symbol) const
{
    LilvNode* s = lilv_new_string(world_.world(), symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(world_.plugin(), s);
    lilv_node_free(s);
    if (port == nullptr)
        throw std::runtime_error(std::string("no port ") + symbol);
    return lilv_port_get_index(world_.plugin(), port);
}

// Leaves the sequence open: the event methods write inside sequenceFrame_ until run() pops it. The
// forge adds what is written to the size of each open frame, so the sequence header is right once
// the events are in.
void Lv2TestHost::resetInput()
{
    lv2_atom_forge_set_buffer(&forge_, input_.data(), input_.size());
    lv2_atom_forge_sequence_head(&forge_, &sequenceFrame_, 0);
}

// Events reach the plug-in in the order of the calls; nothing sorts them by frame. One message
// takes 24 bytes of input_: 8 for the time, 8 for the atom header, and 3 data bytes padded to 8.
void Lv2TestHost::midi(std::uint32_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    const std::uint8_t bytes[3] = {status, data1, data2};
    lv2_atom_forge_frame_time(&forge_, frame);
    lv2_atom_forge_atom(&forge_, 3, world_.map(LV2_MIDI__MidiEvent));
    lv2_atom_forge_write(&forge_, bytes, 3);
}

// The object is a patch:Set with a property and a value. It has to be popped before the next
// event, which would otherwise be written as part of it.
void Lv2TestHost::setSamplePath(std::uint32_t frame, const std::string& path)
{
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge_, frame);
    lv2_atom_forge_object(&forge_, &object, 0, world_.map(LV2_PATCH__Set));
    lv2_atom_forge_key(&forge_, world_.map(LV2_PATCH__property));
    lv2_atom_forge_urid(&forge_, world_.map(kSampleUri));
    lv2_atom_forge_key(&forge_, world_.map(LV2_PATCH__value));
    lv2_atom_forge_path(&forge_, path.c_str(), std::uint32_t(path.size()));
    lv2_atom_forge_pop(&forge_, &object);
}

// The value is passed on as it is, without a check against the sample's length or the other bound.
void Lv2TestHost::setLoopBound(std::uint32_t frame, bool start, std::int32_t value)
{
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge_, frame);
    lv2_atom_forge_object(&forge_, &object, 0, world_.map(LV2_PATCH__Set));
    lv2_atom_forge_key(&forge_, world_.map(LV2_PATCH__property));
    lv2_atom_forge_urid(&forge_, world_.map(start ? kLoopStartUri : kLoopEndUri));
    lv2_atom_forge_key(&forge_, world_.map(LV2_PATCH__value));
    lv2_atom_forge_int(&forge_, value);
    lv2_atom_forge_pop(&forge_, &object);
}

// The same property comes back on the notify port with an atom:Chunk value for the grains; here it
// carries a Bool.
void Lv2TestHost::setGrainDisplay(std::uint32_t frame, bool wanted)
{
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge_, frame);
    lv2_atom_forge_object(&forge_, &object, 0, world_.map(LV2_PATCH__Set));
    lv2_atom_forge_key(&forge_, world_.map(LV2_PATCH__property));
    lv2_atom_forge_urid(&forge_, world_.map(kGrainDisplayUri));
    lv2_atom_forge_key(&forge_, world_.map(LV2_PATCH__value));
    lv2_atom_forge_bool(&forge_, wanted);
    lv2_atom_forge_pop(&forge_, &object);
}

// The patch:Get names no property, so it asks for all of them.
void Lv2TestHost::getProperties(std::uint32_t frame)
{
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge_, frame);
    lv2_atom_forge_object(&forge_, &object, 0, world_.map(LV2_PATCH__Get));
    lv2_atom_forge_pop(&forge_, &object);
}

// The order matters: close the input, offer the notify buffer, take over pending port values,
// play, read the notifications, then deliver the answers. left and right may be null for a cycle
// of zero frames. Without inputs set, frames must not exceed the maximum block, which is all that
// silence_ holds.
void Lv2TestHost::run(std::uint32_t frames, float* left, float* right)
{
    lv2_atom_forge_pop(&forge_, &sequenceFrame_);
    auto* notify = reinterpret_cast<LV2_Atom*>(notify_.data());
    // An output atom port tells the plug-in its room through the size field, 65536 - 8 = 65528
    // bytes here. It is set again for each cycle because the plug-in overwrites it with the size
    // of what it wrote.
    notify->size = std::uint32_t(notify_.size() - sizeof(LV2_Atom));
    notify->type = world_.map(LV2_ATOM__Chunk);
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        for (std::size_t i = 0; i < pendingControls_.size(); ++i)
            if (pendingControls_[i]) {
                // A pending value wins over one given to setControl() since the restore.
                controls_[i] = *pendingControls_[i];
                pendingControls_[i].reset();
            }
    }
    lilv_instance_connect_port(instance_, kPortOutLeft, left);
    lilv_instance_connect_port(instance_, kPortOutRight, right);
    lilv_instance_connect_port(instance_, kPortInLeft, inLeft_ != nullptr ? const_cast<float*>(inLeft_) : silence_.data());
    lilv_instance_connect_port(instance_, kPortInRight, inRight_ != nullptr ? const_cast<float*>(inRight_) : silence_.data());
    // The hooks enclose just the plug-in's run(). Mapping a URI builds a string and may allocate,
    // so the host's own preparation has to stay outside them.
    if (beforeRun_ != nullptr)
        beforeRun_();
    lilv_instance_run(instance_, frames);
    if (afterRun_ != nullptr)
        afterRun_();
    readNotifications();
    resetInput();

    std::deque<std::vector<std::uint8_t>> answers;
    {
        std::lock_guard<std::mutex> lock(workMutex_);
        // The answers are taken out under the lock and delivered without it: work_response may
        // schedule new work, and scheduleWork() locks the same mutex.
        answers.swap(responses_);
    }
    for (const auto& a : answers)
        workerInterface_->work_response(lilv_instance_get_handle(instance_), std::uint32_t(a.size()), a.data());
}

// Runs before the worker's answers are delivered, so what an answer makes the plug-in announce
// shows up in a later cycle at the earliest.
void Lv2TestHost::readNotifications()
{
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(notify_.data());
    announced_.grainMessagesThisCycle = 0;
    // The type is still atom:Chunk, as run() set it, when the plug-in wrote no sequence.
    if (sequence->atom.type != world_.map(LV2_ATOM__Sequence))
        return;
    LV2_ATOM_SEQUENCE_FOREACH (sequence, ev) {
        if (ev->body.type != world_.map(LV2_ATOM__Object))
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
        if (object->body.otype != world_.map(LV2_PATCH__Set))
            continue;
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(object, world_.map(LV2_PATCH__property), &property, world_.map(LV2_PATCH__value), &value,
                            0);
        if (property == nullptr || value == nullptr)
            continue;
        const LV2_URID key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
        if (key == world_.map(kSampleUri))
            announced_.sample = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
        else if (key == world_.map(kLoopStartUri))
            announced_.loopStart = reinterpret_cast<const LV2_Atom_Int*>(value)->body;
        else if (key == world_.map(kLoopEndUri))
            announced_.loopEnd = reinterpret_cast<const LV2_Atom_Int*>(value)->body;
        else if (key == world_.map(kGrainDisplayUri) && value->type == world_.map(LV2_ATOM__Chunk)) {
            ++announced_.grainMessages;
            ++announced_.grainMessagesThisCycle;
            announced_.largestGrainMessage = std::max(announced_.largestGrainMessage, lv2_atom_total_size(&ev->body));
            // The count is the fourth 32-bit word, bytes 12 to 15, so a value shorter than 16
            // bytes leaves the last count as it was.
            if (value->size >= 16)
                announced_.lastGrainCount = static_cast<const std::uint32_t*>(LV2_ATOM_BODY_CONST(value))[3];
        }
    }
}

// working_ covers the job already taken out of the ring. On return its answers are queued but not
// delivered; that takes another run(). With jobs waiting and the worker held, this blocks until
// another thread releases it.
void Lv2TestHost::waitForWorker()
{
    std::unique_lock<std::mutex> lock(workMutex_);
    workChanged_.wait(lock, [this] { return jobCount_ == 0 && !working_; });
}

// Holding does not interrupt a job in progress. The notification matters on release, when the
// worker has to look at the waiting jobs again.
void Lv2TestHost::holdWorker(bool held)
{
    {
        std::lock_guard<std::mutex> lock(workMutex_);
        held_ = held;
    }
    workChanged_.notify_all();
}

// Jobs already in the ring stay with the worker thread.
void Lv2TestHost::runWorkInline(bool inlineWork)
{
    std::lock_guard<std::mutex> lock(workMutex_);
    inline_ = inlineWork;
}

// A job the worker has begun no longer counts.
std::size_t Lv2TestHost::queuedJobs()
{
    std::lock_guard<std::mutex> lock(workMutex_);
    return jobCount_;
}

// Inline work ignores both the hold and the ring. Otherwise the data is copied into a slot, since
// it belongs to the caller and may be gone after the return. More than kJobBytes, or a full ring,
// is refused with no space.
LV2_Worker_Status Lv2TestHost::scheduleWork(LV2_Worker_Schedule_Handle h, std::uint32_t size, const void* data)
{
    auto* self = static_cast<Lv2TestHost*>(h);
    bool inlineWork = false;
    {
        std::lock_guard<std::mutex> lock(self->workMutex_);
        // Read under the lock, which is released before the work starts, because respond() takes
        // the same mutex.
        inlineWork = self->inline_;
    }
    if (inlineWork) {
        self->workerInterface_->work(lilv_instance_get_handle(self->instance_), respond, self, size, data);
        return LV2_WORKER_SUCCESS;
    }
    {
        std::lock_guard<std::mutex> lock(self->workMutex_);
        if (size > kJobBytes || self->jobCount_ == kJobSlots)
            return LV2_WORKER_ERR_NO_SPACE;
        // The first free slot after the waiting ones, wrapping round: with firstJob_ at 62 and
        // three jobs waiting, 65 % 64 gives slot 1.
        const std::size_t slot = (self->firstJob_ + self->jobCount_) % kJobSlots;
        std::memcpy(self->jobStore_.data() + slot * kJobBytes, data, size);
        self->jobSizes_[slot] = size;
        ++self->jobCount_;
    }
    self->workChanged_.notify_all();
    return LV2_WORKER_SUCCESS;
}

// Copying the answer allocates. With inline work scheduled from the plug-in's run(), that falls
// between the run hooks.
LV2_Worker_Status Lv2TestHost::respond(LV2_Worker_Respond_Handle h, std::uint32_t size, const void* data)
{
    auto* self = static_cast<Lv2TestHost*>(h);
    std::lock_guard<std::mutex> lock(self->workMutex_);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    self->responses_.emplace_back(bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
}

// Holds workMutex_ except while the plug-in works. Once stopping_ is set, the loop goes on until
// the ring is empty or the worker is held.
void Lv2TestHost::workerLoop()
{
    std::unique_lock<std::mutex> lock(workMutex_);
    for (;;) {
        workChanged_.wait(lock, [this] { return stopping_ || (jobCount_ > 0 && !held_); });
        if (jobCount_ == 0 || held_)
            return;
        const std::uint8_t* slot = jobStore_.data() + firstJob_ * kJobBytes;
        // The job is copied out because its slot is free for scheduleWork() as soon as jobCount_
        // drops.
        std::vector<std::uint8_t> job(slot, slot + jobSizes_[firstJob_]);
        firstJob_ = (firstJob_ + 1) % kJobSlots;
        --jobCount_;
        working_ = true;
        // work() answers through respond(), which locks workMutex_; keeping the lock here would
        // deadlock, and would stall the audio thread in scheduleWork().
        lock.unlock();
        workerInterface_->work(lilv_instance_get_handle(instance_), respond, this, std::uint32_t(job.size()),
                               job.data());
        lock.lock();
        working_ = false;
        workChanged_.notify_all();
    }
}

int Lv2TestHost::logPrintf(LV2_Log_Handle h, LV2_URID type, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int n = logVprintf(h, type, fmt, ap);
    va_end(ap);
    return n;
}

// Lines are cut at 2047 characters, while the result is the full length, as with vsnprintf. The
// lock is there because the worker may log beside the audio thread.
int Lv2TestHost::logVprintf(LV2_Log_Handle h, LV2_URID, const char* fmt, va_list ap)
{
    auto* self = static_cast<Lv2TestHost*>(h);
    char line[2048];
    const int n = std::vsnprintf(line, sizeof line, fmt, ap);
    std::lock_guard<std::mutex> lock(self->logMutex_);
    self->logLines_.emplace_back(line);
    return n;
}

// Returns a copy, so the caller can read it while more lines arrive.
std::vector<std::string> Lv2TestHost::logLines()
{
    std::lock_guard<std::mutex> lock(logMutex_);
    return logLines_;
}

// Called by lilv while saving. Null leaves the port out of the state, which applies to those from
// kPortControl on. The pointer leads straight into controls_.
const void* Lv2TestHost::portValue(const char* symbol, void* user, std::uint32_t* size, std::uint32_t* type)
{
    auto* self = static_cast<Lv2TestHost*>(user);
    const std::uint32_t index = self->portIndex(symbol);
    if (index >= kPortControl)
        return nullptr;
    *size = sizeof(float);
    *type = self->world_.map(LV2_ATOM__Float);
    return &self->controls_[index];
}

// Called by lilv while restoring. Values that are not a single atom:Float are skipped. It writes
// controls_ without a lock, so no run() may be going on in another thread.
void Lv2TestHost::setPortValue(const char* symbol, void* user, const void* value, std::uint32_t size,
                               std::uint32_t type)
{
    auto* self = static_cast<Lv2TestHost*>(user);
    const std::uint32_t index = self->portIndex(symbol);
    if (index < kPortControl && size == sizeof(float) && type == self->world_.map(LV2_ATOM__Float))
        std::memcpy(&self->controls_[index], value, sizeof(float));
}

bool Lv2TestHost::saveState(const std::string& directory)
{
    LilvState* state = lilv_state_new_from_instance(world_.plugin(), instance_, world_.mapFeature(), nullptr, nullptr,
                                                    nullptr, directory.c_str(), portValue, this,
                                                    LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_.data());
    if (state == nullptr)
        return false;
    const int failed = lilv_state_save(world_.world(), world_.mapFeature(), world_.unmapFeature(), state, nullptr,
                                       directory.c_str(), "state.ttl");
    lilv_state_free(state);
    return failed == 0;
}

// The result tells whether the file could be loaded as a state, not what the plug-in made of it.
bool Lv2TestHost::restoreState(const std::string& stateFile)
{
    LilvState* state = lilv_state_new_from_file(world_.world(), world_.mapFeature(), nullptr, stateFile.c_str());
    if (state == nullptr)
        return false;
    lilv_state_restore(state, instance_, setPortValue, this, 0, features_.data());
    lilv_state_free(state);
    return true;
}

// Parks the value for run() instead of writing controls_, which the plug-in may be reading at that
// moment. control() shows it after the next run(), and a second restore before then replaces it.
void Lv2TestHost::setPortValueLater(const char* symbol, void* user, const void* value, std::uint32_t size,
                                    std::uint32_t type)
{
    auto* self = static_cast<Lv2TestHost*>(user);
    const std::uint32_t index = self->portIndex(symbol);
    if (index < kPortControl && size == sizeof(float) && type == self->world_.map(LV2_ATOM__Float)) {
        float v = 0.0f;
        std::memcpy(&v, value, sizeof v);
        std::lock_guard<std::mutex> lock(self->pendingMutex_);
        self->pendingControls_[index] = v;
    }
}

bool Lv2TestHost::restoreStateBesideRun(const std::string& stateFile)
{
    LilvState* state = lilv_state_new_from_file(world_.world(), world_.mapFeature(), nullptr, stateFile.c_str());
    if (state == nullptr)
        return false;
    lilv_state_restore(state, instance_, setPortValueLater, this, 0, features_.data());
    lilv_state_free(state);
    return true;
}

// The ports stay connected and events already written for the next cycle are kept. It must not
// overlap a run().
void Lv2TestHost::reactivate()
{
    lilv_instance_deactivate(instance_);
    lilv_instance_activate(instance_);
}

bool Lv2TestHost::applyPreset(const char* presetUri)
{
    LilvNode* uri = lilv_new_uri(world_.world(), presetUri);
    // Loading the world reads just the bundles' manifests; the preset's own data has to be loaded
    // before a state can be made from it.
    lilv_world_load_resource(world_.world(), uri);
    LilvState* state = lilv_state_new_from_world(world_.world(), world_.mapFeature(), uri);
    lilv_node_free(uri);
    if (state == nullptr)
        return false;
    lilv_state_restore(state, instance_, setPortValue, this, 0, features_.data());
    lilv_state_free(state);
    return true;
}

} // namespace qtest
