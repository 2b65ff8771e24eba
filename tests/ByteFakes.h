// In-memory stand-ins for the console's byte source and sink.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "console/ByteStream.h"

namespace testing_fakes {

// Records every delivery. Can be told to take at most `perCall` bytes per
// delivery, and to fail once `failAfter` bytes have been taken.
class FakeSink final : public console::ByteSink {
public:
    std::size_t deliver(const char* bytes, std::size_t size) override {
        deliveries.push_back(size);
        if (taken.size() >= failAfter) {
            return 0;
        }
        std::size_t take = size < perCall ? size : perCall;
        if (take > failAfter - taken.size()) {
            take = failAfter - taken.size();
        }
        taken.append(bytes, take);
        return take;
    }

    std::string taken;
    std::vector<std::size_t> deliveries;  // sizes handed over, one per call
    std::size_t perCall = static_cast<std::size_t>(-1);
    std::size_t failAfter = static_cast<std::size_t>(-1);
};

// Hands out the given blocks in order, each cut to the capacity asked for,
// then ends. When `watchedSink` is set, notes what it had taken at each fetch.
class FakeSource final : public console::ByteSource {
public:
    FakeSource() = default;
    explicit FakeSource(std::string text) { blocks.push_back(std::move(text)); }

    // The same text cut into blocks of `blockSize` bytes.
    static FakeSource inBlocksOf(const std::string& text, std::size_t blockSize) {
        FakeSource source;
        for (std::size_t at = 0; at < text.size(); at += blockSize) {
            source.blocks.push_back(text.substr(at, blockSize));
        }
        return source;
    }

    std::size_t fetch(char* buffer, std::size_t capacity) override {
        ++fetches;
        if (watchedSink != nullptr) {
            sinkAtFetch.push_back(watchedSink->taken);
        }
        if (blocks.empty()) {
            return 0;
        }
        std::string& block = blocks.front();
        const std::size_t size = block.size() < capacity ? block.size() : capacity;
        block.copy(buffer, size);
        delivered += size;
        if (size == block.size()) {
            blocks.pop_front();
        } else {
            block.erase(0, size);
        }
        return size;
    }

    std::deque<std::string> blocks;
    int fetches = 0;
    std::size_t delivered = 0;
    const FakeSink* watchedSink = nullptr;
    std::vector<std::string> sinkAtFetch;
};

}  // namespace testing_fakes
