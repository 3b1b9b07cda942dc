#include "record/MqttQueue.h"

#include <algorithm>

namespace orvek {

int MqttQueue::push(Entry entry) {
    entries_.push_back(std::move(entry));
    return keepTheBound();
}

int MqttQueue::keepTheBound() {
    const qsizetype room = taking_ ? kWindow - window_ : 0;
    int dropped = 0;
    while (size() - window_ - room > limit_) {
        entries_.erase(entries_.begin() + window_);
        ++dropped;
    }
    dropped_ += dropped;
    return dropped;
}

void MqttQueue::attach() {
    mids_.clear();
    early_.clear();
    taking_ = true;
}

void MqttQueue::pause() {
    taking_ = false;
}

int MqttQueue::detach() {
    mids_.clear();
    early_.clear();
    taking_ = false;
    return keepTheBound();
}

qsizetype MqttQueue::ready() const {
    if (!taking_) return 0;
    return window_ - inFlight() + std::min(size() - window_, kWindow - window_);
}

const MqttQueue::Entry* MqttQueue::next() const {
    if (!taking_) return nullptr;
    const qsizetype i = inFlight();
    if (i < window_ || (window_ < kWindow && window_ < size()))
        return &entries_[static_cast<std::size_t>(i)];
    return nullptr;
}

void MqttQueue::handed(int mid) {
    if (inFlight() == window_) ++window_;
    mids_.push_back(mid);
}

bool MqttQueue::acknowledged(int mid) {
    if (!mids_.empty() && mids_.front() == mid && early_.empty()) {
        takeFront();
        return true;
    }
    if (std::find(mids_.begin(), mids_.end(), mid) == mids_.end()) return false;
    early_.push_back(mid);
    for (;;) {
        if (mids_.empty()) break;
        const auto it = std::find(early_.begin(), early_.end(), mids_.front());
        if (it == early_.end()) break;
        early_.erase(it);
        takeFront();
    }
    return true;
}

void MqttQueue::takeFront() {
    mids_.pop_front();
    entries_.pop_front();
    --window_;
    ++published_;
}

}  // namespace orvek
