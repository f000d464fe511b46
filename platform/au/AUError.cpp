/*
 * Rethrows the exception being handled so that its type can pick the status code.
 */
#include "platform/au/AUError.h"

#include <new>

namespace quorvel {

OSStatus statusFromException() noexcept
{
    try {
        // With no exception being handled, this bare rethrow would end the process through
        // std::terminate.
        throw;
    } catch (const AUError& e) {
        return e.status();
    } catch (const std::bad_alloc&) {
        return kAudio_MemFullError;
    } catch (int code) {
        return OSStatus(code);
    } catch (long code) {
        return OSStatus(code);
    } catch (...) {
        return -1;
    }
}

}
