// The recording voice of the tests.
#include "audio/Voice.h"

namespace pelagor::audio {

void RecordingVoice::speak(const std::string& utf8Text, bool wakeToneFirst) {
    // The time is taken before the lock, so waiting on another thread's call does not shift it;
    // each call and its time go in under one lock, keeping their indices paired.
    const auto now = Clock::now();
    std::lock_guard lock(mMutex);
    mCalls.emplace_back(utf8Text, wakeToneFirst);
    mTimes.push_back(now);
}

std::vector<std::pair<std::string, bool>> RecordingVoice::calls() const {
    // A copy is returned, so the caller can read it while other threads keep speaking.
    std::lock_guard lock(mMutex);
    return mCalls;
}

std::vector<RecordingVoice::Clock::time_point> RecordingVoice::times() const {
    std::lock_guard lock(mMutex);
    return mTimes;
}

void RecordingVoice::clear() {
    std::lock_guard lock(mMutex);
    mCalls.clear();
    mTimes.clear();
}

} // namespace pelagor::audio
