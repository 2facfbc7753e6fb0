// A pool of named, stoppable worker threads that start queued jobs in the
// order they were submitted, with a wait for all submitted work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <queue>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/thread.h"
#include "common/unique_function.h"

namespace Common {

// The state factory of a pool whose workers keep no state.
struct DummyCallable {};

template <typename StateType = void>
    requires std::is_void_v<StateType>
class StatefulThreadWorker {
public:
    using Task = UniqueFunction<void>;

    explicit StatefulThreadWorker(std::size_t num_workers, std::string name, DummyCallable = {})
        : worker_count{num_workers}, thread_name{std::move(name)} {
        workers.reserve(num_workers);
        for (std::size_t i = 0; i < num_workers; ++i) {
            workers.emplace_back([this](std::stop_token stop_token) { WorkerLoop(stop_token); });
        }
    }

    StatefulThreadWorker(const StatefulThreadWorker&) = delete;
    StatefulThreadWorker& operator=(const StatefulThreadWorker&) = delete;

    // Stops the workers one after the other (each finishes its current job)
    // and destroys the jobs that never ran.
    ~StatefulThreadWorker() {
        for (std::jthread& worker : workers) {
            worker.request_stop();
            worker.join();
        }
    }

    // Once every worker has stopped, a job is destroyed at once instead of
    // being queued, so whoever waits on its result learns that it will never
    // run.
    void QueueWork(Task work) {
        {
            std::scoped_lock lock{queue_lock};
            if (workers_exited.load() >= worker_count) {
                return; // `work` is destroyed on return, after the unlock
            }
            requests.emplace(std::move(work));
            ++work_scheduled;
        }
        condition.notify_one();
    }

    // Returns when every job queued so far has finished or every worker has
    // exited; stopping `token` meanwhile stops every worker after its
    // current job, and then the wait lasts until all of them have exited, so
    // that jobs queued afterwards are refused rather than left in the queue.
    void WaitForRequests(std::stop_token stop_token = {}) {
        std::stop_callback callback(stop_token, [this] {
            for (std::jthread& worker : workers) {
                worker.request_stop();
            }
        });
        std::unique_lock lock{queue_lock};
        wait_condition.wait(lock, [this, &stop_token] {
            if (workers_exited.load() >= worker_count) {
                return true;
            }
            return !stop_token.stop_requested() && work_done.load() >= work_scheduled.load();
        });
    }

private:
    void WorkerLoop(std::stop_token stop_token) {
        SetCurrentThreadName(thread_name.c_str());
        while (!stop_token.stop_requested()) {
            Task task;
            {
                std::unique_lock lock{queue_lock};
                if (requests.empty()) {
                    wait_condition.notify_all();
                }
                condition.wait(lock, stop_token, [this] { return !requests.empty(); });
                if (stop_token.stop_requested()) {
                    break;
                }
                task = std::move(requests.front());
                requests.pop();
            }
            task();
            ++work_done;
            task = {};
        }
        std::queue<Task> abandoned;
        {
            std::scoped_lock lock{queue_lock};
            // The last worker out takes the jobs no one will run.
            if (++workers_exited >= worker_count) {
                abandoned.swap(requests);
            }
        }
        // Destroyed before the waiters learn that the pool has stopped.
        abandoned = {};
        wait_condition.notify_all();
    }

    std::queue<Task> requests;
    std::mutex queue_lock;
    std::condition_variable_any condition;
    std::condition_variable wait_condition;
    std::atomic<std::size_t> work_scheduled{0};
    std::atomic<std::size_t> work_done{0};
    std::atomic<std::size_t> workers_exited{0};
    const std::size_t worker_count;
    const std::string thread_name;
    std::vector<std::jthread> workers;
};

using ThreadWorker = StatefulThreadWorker<>;

} // namespace Common
