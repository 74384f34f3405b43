/*
 * Runs a ring of frame slots between one calling thread and several workers. Push copies a frame
 * into the next slot, a worker claims it and fills its picture, and Oldest and Release hand the
 * pictures back in push order. Three counters that only grow, pushed_, next_ and taken_, pick the
 * slots modulo Capacity().
 */
#include "capture/prepare_pipeline.h"

#include <cstring>

bool PreparePipeline::Start(int workers, int format, int width, int height, Fill fill, std::string& error) {
  fill_ = std::move(fill);
  // Each worker one frame, and as many again waiting or done, so that
  // neither the run nor the encoder waits on the other.
  const int slots = 2 * workers + 1;
  // All slots exist before the first thread starts, because the workers index by Capacity(), which
  // is the vector's size. 3 workers get 7 slots, and frame 9 goes to slot 9 % 7 = 2.
  for (int i = 0; i < slots; ++i) {
    auto slot = std::make_unique<Slot>();
    slot->Picture = av_frame_alloc();
    if (slot->Picture == nullptr) {
      error = "out of memory";
      return false;
    }
    slot->Picture->format = format;
    slot->Picture->width = width;
    slot->Picture->height = height;
    if (av_frame_get_buffer(slot->Picture, 0) < 0) {
      av_frame_free(&slot->Picture);
      error = "out of memory";
      return false;
    }
    slot->Copy.Plane = slot->Plane;
    slot->Copy.Dac = slot->Dac;
    slots_.push_back(std::move(slot));
  }
  try {
    for (int w = 0; w < workers; ++w) threads_.emplace_back(&PreparePipeline::Work, this, w);
  } catch (const std::system_error&) {
    // Joins the threads that did start, so Running() is false after the failure.
    Stop();
    error = "cannot start the threads that prepare the frames";
    return false;
  }
  return true;
}

void PreparePipeline::Push(const Frame& frame) {
  // Filled without the lock: while Pending() < Capacity() this slot is free, and no worker looks
  // at it until pushed_ moves on.
  Slot& s = *slots_[static_cast<std::size_t>(pushed_ % Capacity())];
  std::memcpy(s.Plane, frame.Plane, sizeof s.Plane);
  std::memcpy(s.Dac, frame.Dac, sizeof s.Dac);
  std::memcpy(s.Copy.Rgb, frame.Rgb, sizeof s.Copy.Rgb);
  {
    std::lock_guard<std::mutex> hold(lock_);
    s.Now = State::Queued;
    ++pushed_;
  }
  queued_.notify_one();
}

bool PreparePipeline::OldestReady() {
  std::lock_guard<std::mutex> hold(lock_);
  return slots_[static_cast<std::size_t>(taken_ % Capacity())]->Now == State::Ready;
}

AVFrame* PreparePipeline::Oldest() {
  Slot& s = *slots_[static_cast<std::size_t>(taken_ % Capacity())];
  std::unique_lock<std::mutex> hold(lock_);
  // Later frames may be ready sooner; their wake-ups find this slot unready and the wait goes on,
  // which keeps the order.
  filled_.wait(hold, [&] { return s.Now == State::Ready; });
  return s.Failed ? nullptr : s.Picture;
}

void PreparePipeline::Release() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    slots_[static_cast<std::size_t>(taken_ % Capacity())]->Now = State::Free;
    ++taken_;
  }
}

void PreparePipeline::Work(int worker) {
  for (;;) {
    Slot* s = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock_);
      queued_.wait(hold, [&] { return stopping_ || next_ < pushed_; });
      // Looked at before any queued frame, so Stop drops what is waiting.
      if (stopping_) return;
      s = slots_[static_cast<std::size_t>(next_ % Capacity())].get();
      ++next_;
      s->Now = State::Filling;
    }
    // The encoder may still hold this picture from its last turn: a fresh
    // buffer then.
    const bool writable = av_frame_make_writable(s->Picture) == 0;
    if (writable) fill_(worker, s->Copy, s->Picture);
    {
      // Set before the state turns Ready under the lock, which is what makes it visible to Oldest.
      s->Failed = !writable;
      std::lock_guard<std::mutex> hold(lock_);
      s->Now = State::Ready;
    }
    filled_.notify_all();
  }
}

void PreparePipeline::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  queued_.notify_all();
  // A worker in the middle of a frame finishes it first; only after the joins may the pictures be
  // freed.
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  for (auto& s : slots_) av_frame_free(&s->Picture);
  slots_.clear();
}
