#pragma once
// Rows on their way from the thread that fetches them to the one that
// stores them, so that the engine's fetching and the storing overlap. The
// reader fills a batch of rows at a time and hands it over once it is full
// or the storer waits for rows; at most a few batches are on the way (the
// reader waits for room then). A batch comes back to the reader emptied, its
// cells null again, and is filled anew.
#include "core/Variant.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class TRowHandOver {
public:
    enum class TTake { Row, End, Timeout };
    static constexpr size_t kBatchRows = 128;
    static constexpr size_t kMaxBatches = 4;

    explicit TRowHandOver(size_t Width) : m_width(Width) {}

    // A storer waiting for rows gets the batch being filled at once, unless
    // the last one went less than this before: a quick storer is not woken
    // for every row, and a row that comes long after the last is not held.
    static constexpr std::chrono::milliseconds kHungryAfter{5};

    // Reader: the cells of a new row (Width of them, empty) in the batch
    // being filled; Offer() follows once they are set.
    Variant* NewRow()
    {
        if (!m_filling) m_filling = spareOrNew();
        TBatch& b = *m_filling;
        // A batch takes room for the rows it gets: a few at a time while
        // the storer keeps up, kBatchRows once it does not.
        const size_t end = (b.Rows + 1) * m_width;
        if (b.Values.size() < end) b.Values.resize(std::max(end, std::min(2 * b.Values.size(), kBatchRows * m_width)));
        return b.Values.data() + b.Rows++ * m_width;
    }

    // Reader: hands the batch being filled over when it is full, or when
    // the storer waits for rows and the last batch went kHungryAfter ago or
    // more. While the storer has its fill of batches the reader waits, asking
    // Idle every 100 ms whether to stop. False when the storer stopped
    // taking rows or Idle said to stop.
    bool Offer(const std::function<bool()>& Idle)
    {
        if (!m_filling) return !m_stopped.load(std::memory_order_relaxed);
        if (m_filling->Rows < kBatchRows) {
            if (!m_hungry.load(std::memory_order_relaxed)) return !m_stopped.load(std::memory_order_relaxed);
            if (std::chrono::steady_clock::now() - m_lastHanded < kHungryAfter)
                return !m_stopped.load(std::memory_order_relaxed);
        }
        std::unique_lock<std::mutex> l(m_lock);
        while (m_queue.size() >= kMaxBatches && !m_stoppedTaking) {
            if (m_changed.wait_for(l, std::chrono::milliseconds(100)) == std::cv_status::timeout && Idle) {
                l.unlock();
                const bool stop = Idle();
                l.lock();
                if (stop) return false;
            }
        }
        if (m_stoppedTaking) return false;
        m_queue.push_back(std::move(m_filling));
        m_lastHanded = std::chrono::steady_clock::now();
        m_hungry.store(false, std::memory_order_relaxed);
        m_changed.notify_all();
        return true;
    }

    // Reader: no more rows. Abort: the storer gets none of those on the way.
    void Close(bool Abort)
    {
        std::lock_guard<std::mutex> l(m_lock);
        if (!Abort && m_filling && m_filling->Rows) m_queue.push_back(std::move(m_filling));
        m_closed = true;
        m_aborted = m_aborted || Abort;
        m_changed.notify_all();
    }

    // Storer: the next row's cells swapped into Values, which must hold
    // empty or null values (they go back into the batch). Waits for rows at
    // most WaitMs (< 0: until they come or the reader closes).
    TTake Take(std::vector<Variant>& Values, int WaitMs)
    {
        if (!m_taking || m_takeAt >= m_taking->Rows) {
            std::unique_lock<std::mutex> l(m_lock);
            if (m_taking) {
                m_taking->Rows = 0;
                m_spare.push_back(std::move(m_taking));
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs < 0 ? 0 : WaitMs);
            while (m_queue.empty() && !m_closed && !m_aborted) {
                m_hungry.store(true, std::memory_order_relaxed);
                if (WaitMs < 0) {
                    m_changed.wait(l);
                } else if (m_changed.wait_until(l, until) == std::cv_status::timeout && m_queue.empty() && !m_closed) {
                    return TTake::Timeout;
                }
            }
            if (m_aborted || m_queue.empty()) return TTake::End;
            m_taking = std::move(m_queue.front());
            m_queue.pop_front();
            m_takeAt = 0;
            m_changed.notify_all();  // room for the reader
        }
        Variant* cells = m_taking->Values.data() + m_takeAt++ * m_width;
        const size_t n = std::min(m_width, Values.size());
        for (size_t k = 0; k < n; ++k) std::swap(Values[k], cells[k]);
        for (size_t k = n; k < m_width; ++k) cells[k] = Variant();
        return TTake::Row;
    }

    // Storer: whether the reader closed without its rows on the way (an error).
    bool Aborted()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_aborted;
    }

    // Storer: takes no more rows; the reader's Offer() says so.
    void StopTaking()
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_stoppedTaking = true;
        m_stopped.store(true, std::memory_order_relaxed);
        m_changed.notify_all();
    }

private:
    struct TBatch {
        std::vector<Variant> Values;
        size_t Rows = 0;
    };
    std::unique_ptr<TBatch> spareOrNew()
    {
        {
            std::lock_guard<std::mutex> l(m_lock);
            if (!m_spare.empty()) {
                std::unique_ptr<TBatch> b = std::move(m_spare.back());
                m_spare.pop_back();
                return b;
            }
        }
        return std::make_unique<TBatch>();
    }

    const size_t m_width;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<TBatch>> m_queue;
    std::vector<std::unique_ptr<TBatch>> m_spare;
    std::unique_ptr<TBatch> m_filling;  // the reader's
    std::unique_ptr<TBatch> m_taking;   // the storer's
    size_t m_takeAt = 0;
    std::chrono::steady_clock::time_point m_lastHanded;  // the reader's
    bool m_closed = false, m_aborted = false, m_stoppedTaking = false;
    std::atomic<bool> m_hungry{false}, m_stopped{false};
};
