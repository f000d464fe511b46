// Quorvel.lv2 from arbitrary bytes, loaded from its built bundle as a host loads it:
// atom sequences of MIDI, patch:Set and patch:Get messages and raw atoms of any type
// and size into run(), control ports of any bit pattern, and restore() with whatever a
// host's retrieve function answers (missing keys, wrong types, sizes that lie, paths
// that are not there). The plug-in's worker runs inline, inside schedule_work, as
// offline hosts run it. Nothing may crash, leak, hang or play a sample that is not a
// finite number.
//
// Sample paths come from a fixed list (a short sound file of the run's own, a missing
// file, a relative path, an empty and an over-long one), so that a run never decodes
// the machine's files.

#include "fuzz/FuzzInput.h"
#include "lv2/QuorvelLv2Uris.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <lv2/buf-size/buf-size.h>

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace quorvel;
using quorvel::fuzz::FuzzInput;

// Drives one plug-in instance, kept for the whole process, with calls decoded from each input's
// bytes. The first input builds the host: it writes the sample files, loads the library, hands
// over the features, connects the ports and activates. For each input, prepare() then puts back
// the starting parameters and sample, and runInput() turns bytes into steps that send events, set
// a port, save or restore. Events are forged into one shared input buffer between beginSequence()
// and endSequence(), and run() plays that buffer and checks the output. Work the plug-in schedules
// comes back through the host's callbacks before the scheduling call returns.
[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "fuzz_lv2_plugin: %s\n", what);
    std::abort();
}

// The block length promised to the plug-in through the options and also the size of the audio
// buffers, so run() must not be given more frames than this.
constexpr std::uint32_t kMaxFrames = 512;
constexpr std::size_t kAtomCapacity = 16384;

// The features, options and port connections hold pointers into this object, so it has to stay at
// one address for as long as the instance lives.
class Host {
public:
    Host()
    {
        makeFiles();
        const std::string binary = std::string(QUORVEL_LV2_BUNDLE_DIR) + "/" + lv2::kBinaryName;
        // RTLD_NOW resolves the library's functions here, so a missing symbol is reported by
        // dlerror() at load and not in the middle of a run.
        library_ = ::dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr)
            die(::dlerror());
        auto entry = reinterpret_cast<LV2_Descriptor_Function>(::dlsym(library_, "lv2_descriptor"));
        if (entry == nullptr || (descriptor_ = entry(0)) == nullptr)
            die("the plug-in has no descriptor");

        // Each callback gets this object back as its handle. The features must be filled in before
        // instantiate(), because the plug-in may map URIs while it is being built.
        map_ = {this, &Host::mapUri};
        schedule_ = {this, &Host::scheduleWork};
        log_ = {this, &Host::logPrintf, &Host::logVprintf};
        const LV2_URID atomInt = mapUri(this, LV2_ATOM__Int);
        options_[0] = {LV2_OPTIONS_INSTANCE, 0, mapUri(this, LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t),
                       atomInt, &maxBlock_};
        // An entry with key 0 and no value ends the options array, which carries no count.
        options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        features_[0] = {LV2_URID__map, &map_};
        features_[1] = {LV2_WORKER__schedule, &schedule_};
        features_[2] = {LV2_LOG__log, &log_};
        features_[3] = {LV2_OPTIONS__options, options_.data()};
        for (std::size_t i = 0; i < 4; ++i)
            featureList_[i] = &features_[i];
        // The feature list is ended by a null pointer in the same way, hence five slots for four
        // features.
        featureList_[4] = nullptr;

        instance_ = descriptor_->instantiate(descriptor_, 44100.0, QUORVEL_LV2_BUNDLE_DIR, featureList_.data());
        if (instance_ == nullptr)
            die("the plug-in did not instantiate");
        worker_ = static_cast<const LV2_Worker_Interface*>(descriptor_->extension_data(LV2_WORKER__interface));
        state_ = static_cast<const LV2_State_Interface*>(descriptor_->extension_data(LV2_STATE__interface));
        if (worker_ == nullptr || state_ == nullptr)
            die("the plug-in offers no worker or state interface");

        controls_.fill(0.0f);
        // Every port needs memory behind it before the first run(). Atom and audio ports get their
        // buffers, both audio inputs share one silent buffer, and each remaining port reads its
        // own float in controls_.
        for (std::uint32_t port = 0; port < lv2::kPortCount; ++port) {
            switch (port) {
            case lv2::kPortControl: descriptor_->connect_port(instance_, port, input_.data()); break;
            case lv2::kPortNotify: descriptor_->connect_port(instance_, port, notify_.data()); break;
            case lv2::kPortOutLeft: descriptor_->connect_port(instance_, port, left_.data()); break;
            case lv2::kPortOutRight: descriptor_->connect_port(instance_, port, right_.data()); break;
            case lv2::kPortInLeft:
            case lv2::kPortInRight: descriptor_->connect_port(instance_, port, silence_.data()); break;
            default: descriptor_->connect_port(instance_, port, &controls_[port]); break;
            }
        }
        controls_[lv2::kPortCaptureSeconds] = 1.0f;
        descriptor_->activate(instance_);

        urid_.midi = mapUri(this, LV2_MIDI__MidiEvent);
        urid_.object = mapUri(this, LV2_ATOM__Object);
        urid_.patchSet = mapUri(this, LV2_PATCH__Set);
        urid_.patchGet = mapUri(this, LV2_PATCH__Get);
        urid_.property = mapUri(this, LV2_PATCH__property);
        urid_.value = mapUri(this, LV2_PATCH__value);
        urid_.sample = mapUri(this, lv2::kSampleUri);
        urid_.loopStart = mapUri(this, lv2::kLoopStartUri);
        urid_.loopEnd = mapUri(this, lv2::kLoopEndUri);
        // The order matters: restoreFrom() takes types[0] as Int and types[4] as Path. New types
        // belong at the end.
        urid_.types = {mapUri(this, LV2_ATOM__Int),    mapUri(this, LV2_ATOM__Long),   mapUri(this, LV2_ATOM__Float),
                       mapUri(this, LV2_ATOM__Double), mapUri(this, LV2_ATOM__Path),   mapUri(this, LV2_ATOM__String),
                       mapUri(this, LV2_ATOM__URID),   mapUri(this, LV2_ATOM__Object), urid_.midi};
        // The forge looks up its atom types through map_, so this has to come after map_ is filled
        // in.
        lv2_atom_forge_init(&forge_, &map_);
    }

    ~Host()
    {
        // An active instance must be deactivated before cleanup. The folder goes last, once the
        // plug-in can no longer be using the sample in it.
        descriptor_->deactivate(instance_);
        descriptor_->cleanup(instance_);
        std::error_code ec;
        // The error_code form reports failure without throwing, which a destructor must not do.
        std::filesystem::remove_all(folder_, ec);
    }

    // Every input starts from the same sample, loop and ports.
    void prepare()
    {
        // Parameter i is control port i, so the parameter table's index serves for both.
        for (std::uint32_t i = 0; i < kNumberOfParameters; ++i)
            controls_[i] = kParameters[i].constructionValue;
        controls_[lv2::kPortMpe] = 0.0f;
        controls_[lv2::kPortCapture] = 0.0f;
        beginSequence();
        // paths_[0] is the readable sound file. The 64 frames run below deliver this message
        // before any of the input's own steps.
        patchSetPath(paths_[0]);
        endSequence();
        run(64);
    }

    // Plays at most 32 steps. The low two bits of the opcode choose the kind and its top bit a
    // variant: 0x83 % 4 is 3 with the top bit set, so it saves, while 0x03 restores. Kinds 0 and 1
    // both send events, which gives them half of all opcodes.
    void runInput(FuzzInput& in)
    {
        for (int step = 0; step < 32 && !in.empty(); ++step) {
            const std::uint8_t op = in.byte();
            switch (op % 4) {
            case 0:
            case 1:
                sequenceFrom(in);
                run(1 + in.word() % kMaxFrames);
                break;
            case 2: {
                const std::uint32_t port = in.byte() % (lv2::kPortCapture + 1);
                // These ports are connected to atom or audio buffers and have no control value, so
                // the step ends here without a run.
                if (port == lv2::kPortControl || port == lv2::kPortNotify || port == lv2::kPortOutLeft ||
                    port == lv2::kPortOutRight)
                    break;
                // Either any float at all, or a byte scaled into 0 to 1: 0 gives 0.0 and 255 gives
                // 1.0.
                controls_[port] = (op & 0x80) ? in.anyFloat() : float(in.byte()) / 255.0f;
                // input_ still holds the previous step's events, and without an empty sequence
                // here they would be played again.
                beginSequence();
                endSequence();
                // The remainder is 0 to 511, so the run is 1 to 512 frames: never empty and never
                // longer than the buffers.
                run(1 + in.word() % kMaxFrames);
                break;
            }
            case 3:
                if (op & 0x80)
                    save();
                else
                    restoreFrom(in);
                break;
            }
        }
    }

private:
    struct Urids {
        LV2_URID midi = 0, object = 0, patchSet = 0, patchGet = 0, property = 0, value = 0;
        LV2_URID sample = 0, loopStart = 0, loopEnd = 0;
        std::vector<LV2_URID> types;
    };

    // A stereo 32-bit float WAV of a quiet sine, 44.1 kHz.
    static void writeFloatWav(const std::string& path, std::uint32_t frames)
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            die("cannot write the sample");
        // Values are written in the machine's own byte order, which matches the little-endian WAV
        // format on a little-endian machine.
        auto word = [f](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
        auto half = [f](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
        // A frame is two 4-byte samples. For 4096 frames that is 32768 data bytes, and the RIFF
        // size below becomes 32804: the data plus the 36 header bytes that follow the size field.
        const std::uint32_t bytes = frames * 8;
        std::fwrite("RIFF", 1, 4, f);
        word(36 + bytes);
        std::fwrite("WAVEfmt ", 1, 8, f);
        word(16);
        half(3);  // IEEE float
        half(2);
        word(44100);
        word(44100 * 8);
        half(8);
        half(32);
        std::fwrite("data", 1, 4, f);
        word(bytes);
        // Counts single samples, not frames: even ones go left and odd ones right, so the right
        // channel runs one step of 0.01 radians ahead.
        for (std::uint32_t i = 0; i < 2 * frames; ++i) {
            const float v = float(0.5 * std::sin(double(i) * 0.01));
            std::fwrite(&v, 4, 1, f);
        }
        std::fclose(f);
    }

    void makeFiles()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-fuzz-lv2-XXXXXX").string();
        // mkdtemp() replaces the X's in place, so pattern holds the real folder name afterwards.
        if (::mkdtemp(pattern.data()) == nullptr)
            die("cannot make a folder for the sample");
        folder_ = pattern;
        const std::string sample = folder_ + "/sample.wav";
        writeFloatWav(sample, 4096);
        const std::string text = folder_ + "/text.txt";
        if (std::FILE* f = std::fopen(text.c_str(), "w")) {
            std::fputs("not a sound file\n", f);
            std::fclose(f);
        }
        // The valid sample must stay first, since prepare() loads paths_[0]. The others are a
        // missing file, a text file, a relative path, an empty path, one of 20000 characters and a
        // folder.
        paths_ = {sample, folder_ + "/missing.wav", text, "relative.wav", "", std::string(20000, 'a'), folder_};
    }

    // ---- features ----------------------------------------------------------------

    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto* self = static_cast<Host*>(handle);
        // Ids count up from 1, because 0 means "not mapped" in LV2. emplace() leaves an existing
        // entry alone, so a URI keeps its id however often it is asked for: the constructor's
        // first request, atom Int, gets 1 every time.
        const auto [it, added] = self->uris_.emplace(uri, LV2_URID(self->uris_.size() + 1));
        return it->second;
    }

    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data)
    {
        // Hands the answer straight back while work() is still running, so the plug-in's
        // work_response() is entered from inside its own work().
        auto* self = static_cast<Host*>(handle);
        return self->worker_->work_response(self->instance_, size, data);
    }

    // Offline hosts run the work inside the call, on the audio thread.
    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, std::uint32_t size, const void* data)
    {
        auto* self = static_cast<Host*>(handle);
        return self->worker_->work(self->instance_, &Host::respond, self, size, data);
    }

    static int logVprintf(LV2_Log_Handle, LV2_URID, const char* format, va_list arguments)
    {
        // The text is formatted and dropped. Formatting still reads every argument the format
        // names, so a sanitizer can see a bad pointer in a log call. Longer lines are cut to 511
        // characters, but the result is the full length.
        char line[512];
        return std::vsnprintf(line, sizeof line, format, arguments);
    }

    static int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...)
    {
        va_list arguments;
        va_start(arguments, format);
        const int n = logVprintf(handle, type, format, arguments);
        va_end(arguments);
        return n;
    }

    // ---- the control sequence ------------------------------------------------------

    void beginSequence()
    {
        // Setting the buffer rewinds the forge, so each sequence overwrites the one before.
        lv2_atom_forge_set_buffer(&forge_, input_.data(), input_.size());
        // The forge keeps a pointer to this frame until it is popped, which is why it is a member
        // and not a local. Unit 0 means that event times count frames.
        lv2_atom_forge_sequence_head(&forge_, &sequence_, 0);
    }

    void endSequence() { lv2_atom_forge_pop(&forge_, &sequence_); }

    void patchSetPath(const std::string& path)
    {
        LV2_Atom_Forge_Frame frame;
        // An event is its time followed by its atom, in that order. The object then holds key and
        // value pairs until its frame is popped.
        lv2_atom_forge_frame_time(&forge_, 0);
        lv2_atom_forge_object(&forge_, &frame, 0, urid_.patchSet);
        lv2_atom_forge_key(&forge_, urid_.property);
        lv2_atom_forge_urid(&forge_, urid_.sample);
        lv2_atom_forge_key(&forge_, urid_.value);
        lv2_atom_forge_path(&forge_, path.c_str(), std::uint32_t(path.size()));
        lv2_atom_forge_pop(&forge_, &frame);
    }

    void sequenceFrom(FuzzInput& in)
    {
        beginSequence();
        const int events = in.byte() % 16;
        for (int e = 0; e < events && !in.empty(); ++e) {
            // Gives -4 to 1023, while the run that follows has at most 512 frames. Events may
            // therefore lie before the block, after it or out of order.
            const std::int64_t time = std::int64_t(in.word() % (2 * kMaxFrames)) - (in.byte() & 1 ? 4 : 0);
            const std::uint8_t kind = in.byte();
            // Leaves room for the largest event, a patch:Set with a path of 400 characters: 8
            // bytes of time, 16 of object head, 24 for the property, 8 for the value's key and 416
            // for the padded path, 472 in all. Raise it together with that limit.
            if (forge_.offset + 512 > forge_.size)
                break;
            switch (kind % 5) {
            case 0: {  // MIDI, 1 to 3 bytes of anything
                // Three bytes are drawn however many are sent. The count comes from kind: 5 / 5 %
                // 3 is 1, so kind 5 sends two bytes and kind 10 sends three.
                std::uint8_t bytes[3] = {in.byte(), in.byte(), in.byte()};
                lv2_atom_forge_frame_time(&forge_, time);
                lv2_atom_forge_atom(&forge_, 1 + kind / 5 % 3, urid_.midi);
                lv2_atom_forge_write(&forge_, bytes, 1 + kind / 5 % 3);
                break;
            }
            case 1: {  // patch:Set of a known or an unknown property, with a value of any type
                LV2_Atom_Forge_Frame frame;
                lv2_atom_forge_frame_time(&forge_, time);
                lv2_atom_forge_object(&forge_, &frame, 0, urid_.patchSet);
                // Mapped ids are small numbers, so the raw byte can be a known URI's id, an unused
                // one or 0.
                const LV2_URID keys[] = {urid_.sample, urid_.loopStart, urid_.loopEnd, LV2_URID(in.byte())};
                lv2_atom_forge_key(&forge_, urid_.property);
                lv2_atom_forge_urid(&forge_, keys[in.byte() % 4]);
                lv2_atom_forge_key(&forge_, urid_.value);
                switch (in.byte() % 6) {
                case 0: lv2_atom_forge_int(&forge_, std::int32_t(in.word())); break;
                case 1: lv2_atom_forge_long(&forge_, (std::int64_t(in.word()) << 32) | in.word()); break;
                case 2: lv2_atom_forge_float(&forge_, in.anyFloat()); break;
                case 3: {
                    const std::uint64_t bits = (std::uint64_t(in.word()) << 32) | in.word();
                    double d;
                    std::memcpy(&d, &bits, sizeof d);
                    lv2_atom_forge_double(&forge_, d);
                    break;
                }
                case 4: {
                    const std::string& path = paths_[in.byte() % paths_.size()];
                    // Cut short, or with bytes after a NUL, as a careless host may send it.
                    const std::string sent = (kind & 0x40) ? path + std::string(1, '\0') + "tail" : path;
                    // The cut keeps the event inside the space checked above: the path of 20000
                    // characters goes out as its first 400.
                    lv2_atom_forge_path(&forge_, sent.c_str(), std::uint32_t(std::min<std::size_t>(sent.size(), 400)));
                    break;
                }
                default: lv2_atom_forge_urid(&forge_, in.word()); break;
                }
                lv2_atom_forge_pop(&forge_, &frame);
                break;
            }
            case 2: {  // patch:Get
                LV2_Atom_Forge_Frame frame;
                lv2_atom_forge_frame_time(&forge_, time);
                lv2_atom_forge_object(&forge_, &frame, 0, urid_.patchGet);
                lv2_atom_forge_pop(&forge_, &frame);
                break;
            }
            default: {  // a raw atom: any type the plug-in knows, any size, any body
                std::size_t length = in.byte() % 64;
                // take() lowers length to what is left of the input, so the atom's size has to be
                // read after this call. The type is drawn separately and need not fit the size: a
                // Long may arrive with three bytes.
                const std::uint8_t* body = in.take(length);
                const LV2_URID type = urid_.types[in.byte() % urid_.types.size()];
                lv2_atom_forge_frame_time(&forge_, time);
                lv2_atom_forge_atom(&forge_, std::uint32_t(length), type);
                lv2_atom_forge_write(&forge_, body, std::uint32_t(length));
                break;
            }
            }
        }
        endSequence();
    }

    void run(std::uint32_t frames)
    {
        auto* notify = reinterpret_cast<LV2_Atom*>(notify_.data());
        // On entry an output atom port states its room, here 16384 - 8 = 16376 bytes. The plug-in
        // writes its own sequence over this header, so it is set again before each run.
        notify->size = std::uint32_t(notify_.size() - sizeof(LV2_Atom));
        notify->type = 0;
        descriptor_->run(instance_, frames);
        // Looks at the frames just asked for and no further, as the rest of the buffers may hold
        // an earlier run's samples.
        for (std::uint32_t i = 0; i < frames; ++i)
            if (!std::isfinite(left_[i]) || !std::isfinite(right_[i]))
                die("a sample that is not a finite number");
    }

    // ---- state -----------------------------------------------------------------------

    struct Stored {
        std::vector<std::uint8_t> bytes;
        std::uint32_t type = 0;
    };

    static LV2_State_Status store(LV2_State_Handle handle, std::uint32_t key, const void* value, std::size_t size,
                                  std::uint32_t type, std::uint32_t)
    {
        auto* self = static_cast<Host*>(handle);
        const auto* bytes = static_cast<const std::uint8_t*>(value);
        // Copies the value, since the plug-in's memory is good only during this call. The copy
        // also reads every byte of the claimed size, so a size too large shows under a sanitizer.
        // A repeated key replaces its earlier value.
        self->stored_[key] = Stored{std::vector<std::uint8_t>(bytes, bytes + size), type};
        return LV2_STATE_SUCCESS;
    }

    static const void* retrieve(LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                                std::uint32_t* flags)
    {
        auto* self = static_cast<Host*>(handle);
        const auto it = self->retrieved_.find(key);
        // A missing key answers null and leaves size, type and flags as the caller had them.
        if (it == self->retrieved_.end())
            return nullptr;
        *size = it->second.bytes.size();
        *type = it->second.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        // The pointer leads into retrieved_ and holds until the next restoreFrom() clears it. For
        // a value of no bytes it may be null.
        return it->second.bytes.data();
    }

    void save()
    {
        stored_.clear();
        state_->save(instance_, &Host::store, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList_.data());
    }

    // What a host's retrieve answers for each of the plug-in's keys: nothing, a value
    // of the right type, or bytes of any type and size.
    void restoreFrom(FuzzInput& in)
    {
        // Drops the previous restore's answers, so a key skipped below is really missing.
        retrieved_.clear();
        for (LV2_URID key : {urid_.sample, urid_.loopStart, urid_.loopEnd}) {
            const std::uint8_t how = in.byte();
            Stored value;
            switch (how % 4) {
            case 0:
                // Goes on to the next key without storing anything, so retrieve() finds no entry
                // for this one.
                continue;
            case 1: {
                const std::string& path = paths_[in.byte() % paths_.size()];
                value.bytes.assign(path.begin(), path.end());
                // Paths are tried with and without the closing NUL: how 0x11 adds it, how 0x01
                // does not.
                if (how & 0x10)
                    value.bytes.push_back(0);
                value.type = urid_.types[4];
                break;
            }
            // A well-formed Int, right for the loop bounds but the wrong type when the key is the
            // sample.
            case 2: {
                const std::uint32_t word = in.word();
                value.bytes.resize(sizeof word);
                std::memcpy(value.bytes.data(), &word, sizeof word);
                value.type = urid_.types[0];
                break;
            }
            default: {
                // Asks for 0 to 31 bytes and take() may give fewer. The type is drawn after them,
                // so an input that ends here leaves type 0, Int.
                std::size_t length = in.byte() % 32;
                const std::uint8_t* bytes = in.take(length);
                value.bytes.assign(bytes, bytes + length);
                value.type = urid_.types[in.byte() % urid_.types.size()];
                break;
            }
            }
            retrieved_[key] = std::move(value);
        }
        state_->restore(instance_, &Host::retrieve, this, 0, featureList_.data());
        // Runs 64 frames with no events, so that the audio after the restore is checked before the
        // next step changes anything.
        beginSequence();
        endSequence();
        run(64);
    }

    void* library_ = nullptr;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle instance_ = nullptr;
    const LV2_Worker_Interface* worker_ = nullptr;
    const LV2_State_Interface* state_ = nullptr;
    // Kept for the life of the process, as the plug-in holds on to the ids it mapped when it was
    // built.
    std::map<std::string, LV2_URID> uris_;
    LV2_URID_Map map_{};
    LV2_Worker_Schedule schedule_{};
    LV2_Log_Log log_{};
    // options_ points at this value, so it must live as long as the instance does.
    std::int32_t maxBlock_ = std::int32_t(kMaxFrames);
    std::array<LV2_Options_Option, 2> options_{};
    std::array<LV2_Feature, 4> features_{};
    std::array<const LV2_Feature*, 5> featureList_{};
    Urids urid_;
    LV2_Atom_Forge forge_{};
    LV2_Atom_Forge_Frame sequence_{};
    // Atoms are laid out on 8-byte boundaries, and both sides read these bytes through atom
    // structs.
    alignas(8) std::array<std::uint8_t, kAtomCapacity> input_{};
    alignas(8) std::array<std::uint8_t, kAtomCapacity> notify_{};
    std::array<float, lv2::kPortCount> controls_{};
    std::array<float, kMaxFrames> left_{}, right_{}, silence_{};
    // stored_ takes what save() is given, and retrieved_ holds the answers made up for restore().
    // Nothing passes from one to the other.
    std::map<std::uint32_t, Stored> stored_, retrieved_;
    std::string folder_;
    std::vector<std::string> paths_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built on the first call and kept, so loading and instantiating happen once. The instance
    // carries its state from input to input, which is why prepare() has to come before runInput().
    static Host host;
    FuzzInput input(data, size);
    host.prepare();
    host.runInput(input);
    return 0;
}
