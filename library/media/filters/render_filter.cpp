// The render filter: the held sample, its time, the state changes and the end of the stream.
#include "media/filters/render_filter.h"

#include <algorithm>
#include <new>

#include "media/filters/position_pass_through.h"
#include "media/filters/render_pin.h"
#include "platform/winmm.h"

namespace {

const WCHAR kInputPinName[] = u"In";
// An end of stream nearer than this is delivered at once rather than by a timer.
constexpr LONG kShortestEndOfStreamTimerMs = 50;

// The number of "AMUnblock", registered once per process (0 when registration failed).
UINT UnblockMessage() {
  // The static is initialized once per process, so every later call returns the first
  // registration's number without registering again.
  static const UINT AMUnblockMessage = RegisterWindowMessageA("AMUnblock");
  return AMUnblockMessage;
}

// GetQueueStatus puts the kinds of messages now in the queue in its high word, so this tests
// whether any posted message is waiting, not only new ones.
bool HasPostedMessages() { return ((GetQueueStatus(QS_POSTMESSAGE) >> 16) & QS_POSTMESSAGE) != 0; }

}  // namespace

// Waits for object, or for second when given, while still handling sent messages and, for a
// non-null window, posted messages in the single range message..message. It returns as
// WaitForMultipleObjects does: WAIT_OBJECT_0 + index, WAIT_TIMEOUT or a failure code.
DWORD WaitWithMessageDispatch(HANDLE object, DWORD timeoutMilliseconds, HWND window, UINT message, HANDLE second) {
  const HANDLE objects[2] = {object, second};
  const DWORD count = second ? 2 : 1;
  const bool timed = timeoutMilliseconds != 0 && timeoutMilliseconds != INFINITE;
  DWORD startTicks = timed ? GetTickCount() : 0;
  // A zero-time poll first, so an object that is already signalled returns without touching the
  // message queue or the thread priority.
  DWORD result = WaitForMultipleObjects(count, objects, FALSE, 0);
  if (result < WAIT_OBJECT_0 + count) return result;

  DWORD remaining = timeoutMilliseconds;
  bool priorityRead = false;
  int priority = THREAD_PRIORITY_NORMAL;
  for (;;) {
    // The wait goes in slices of at most 10 ms. With INFINITE, remaining is never reduced, so
    // every slice is 10 ms and the loop only ends on an object or a failure.
    const DWORD slice = std::min<DWORD>(remaining, 10);
    result = MsgWaitForMultipleObjects(count, objects, FALSE, slice, QS_SENDMESSAGE | (window ? QS_POSTMESSAGE : 0));
    // The loop goes on only when a message woke the wait, or when a slice ran out with time still
    // left; a signalled object, the final timeout and a failure all leave it.
    if (!(result == WAIT_OBJECT_0 + count || (result == WAIT_TIMEOUT && slice < remaining))) break;
    MSG msg;
    if (window)
      while (PeekMessageA(&msg, window, message, message, PM_REMOVE)) DispatchMessageA(&msg);
    // Marks the queue as seen, so the next MsgWaitForMultipleObjects waits for new input instead
    // of waking again at once for messages still left in the queue.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    if (timed) {
      const DWORD now = GetTickCount();
      const DWORD elapsed = now - startTicks;
      // The unsigned subtraction stays right across a GetTickCount wrap. Example: timeout 25, 12
      // ms passed, leaves 13, so the next slice is 10.
      remaining = elapsed > remaining ? 0 : remaining - elapsed;
      startTicks = now;
    }
    if (!priorityRead) {
      priorityRead = true;
      priority = GetThreadPriority(GetCurrentThread());
      if (priority == THREAD_PRIORITY_NORMAL || priority == THREAD_PRIORITY_ABOVE_NORMAL)
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    }
    // A dispatched message may have signalled an object, so it is checked again before the next
    // slice.
    result = WaitForMultipleObjects(count, objects, FALSE, 0);
    if (result < WAIT_OBJECT_0 + count) break;
  }
  if (priorityRead) SetThreadPriority(GetCurrentThread(), priority);
  // When posted messages are waiting, any queued unblock thread messages are removed and one new
  // one is posted, so the queue ends with exactly one of them.
  if (HasPostedMessages()) {
    const UINT unblock = UnblockMessage();
    MSG msg;
    const HWND threadOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
    while (PeekMessageA(&msg, threadOnly, unblock, unblock, PM_REMOVE)) {
    }
    PostThreadMessageA(GetCurrentThreadId(), unblock, 0, 0);
  }
  return result;
}

Z_CRenderFilter::Z_CRenderFilter(REFCLSID classId, const char* name, IUnknown* outer, HRESULT* result)
    : Z_CFilterCore(name, outer, &m_filterLock, classId, result) {
  // The state event starts signalled, so GetState on a new, stopped filter returns S_OK without
  // waiting.
  SetEvent(m_stateEvent.Handle());
}

Z_CRenderFilter::~Z_CRenderFilter() {
  // A pending end-of-stream timer would call into a freed filter.
  KillEndOfStreamTimer();
  // Streaming is ended before the held sample and the helper objects are released, so the
  // multimedia timer period asked for by BeginStreaming is handed back.
  EndStreaming();
  ReleasePendingSample();
  delete m_position.exchange(nullptr);
  delete m_pin.exchange(nullptr);
  if (m_qualitySink) {
    m_qualitySink->Release();
    m_qualitySink = nullptr;
  }
}

HRESULT Z_CRenderFilter::InnerQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // Both position interfaces come from one tracker that is created on first use.
  if (iid == IID_IMediaPosition || iid == IID_IMediaSeeking) return ProvidePositionInterface(iid, out);
  return Z_CFilterCore::InnerQueryInterface(iid, out);
}

Z_CPinCore* Z_CRenderFilter::PinAt(int index) {
  if (index != 0) return nullptr;
  if (Z_CRenderPin* pin = m_pin.load(std::memory_order_acquire)) return pin;
  Z_CScopedLock lock(&m_creationLock);
  if (!m_pin.load()) {
    HRESULT result = S_OK;
    auto* pin = new (std::nothrow) Z_CRenderPin(this, &result, kInputPinName);
    if (!pin) return nullptr;
    if (FAILED(result)) {
      delete pin;
      return nullptr;
    }
    m_pin.store(pin, std::memory_order_release);
  }
  return m_pin.load();
}

Z_CRenderPin* Z_CRenderFilter::InputPin() {
  // Called only so that the pin exists; the pin is then read back with acquire order.
  PinAt(0);
  return m_pin.load(std::memory_order_acquire);
}

HRESULT Z_CRenderFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!pin) return E_POINTER;
  // The only pin this filter has is the input pin. If it cannot be created, the result is still
  // S_OK, with *pin null.
  if (lstrcmpW(id, kInputPinName) == 0) {
    Z_CPinCore* input = PinAt(0);
    *pin = input ? static_cast<IPin*>(input) : nullptr;
    if (*pin) (*pin)->AddRef();
    return S_OK;
  }
  *pin = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT Z_CRenderFilter::ProvidePositionInterface(REFIID iid, void** out) {
  Z_CScopedLock lock(&m_creationLock);
  // The creation lock makes concurrent first queries share one tracker. A tracker whose
  // construction fails is deleted and reported as E_NOINTERFACE.
  if (Z_CRenderPosTracker* tracker = m_position.load()) return tracker->InnerQueryInterface(iid, out);
  HRESULT result = S_OK;
  Z_CPinCore* pin = PinAt(0);
  auto* tracker = new (std::nothrow)
      Z_CRenderPosTracker("Renderer Z_CPosPassThru", OuterUnknown(), &result, pin ? static_cast<IPin*>(pin) : nullptr);
  if (!tracker) return E_OUTOFMEMORY;
  if (FAILED(result)) {
    delete tracker;
    return E_NOINTERFACE;
  }
  m_position.store(tracker, std::memory_order_release);
  return tracker->InnerQueryInterface(iid, out);
}

HRESULT Z_CRenderFilter::GetState(DWORD timeoutMilliseconds, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  // The state event stays reset while a pause waits for its first sample, so a timeout here means
  // the change has not finished: VFW_S_STATE_INTERMEDIATE.
  const DWORD waited = WaitWithMessageDispatch(m_stateEvent.Handle(), timeoutMilliseconds, nullptr, 0, nullptr);
  *state = State();
  return waited == WAIT_TIMEOUT ? VFW_S_STATE_INTERMEDIATE : S_OK;
}

// ---- State changes ----

HRESULT Z_CRenderFilter::Stop() {
  Z_CScopedLock lock(&m_filterLock);
  if (IsStopped()) return S_OK;
  Z_CRenderPin* pin = InputPin();
  // With no connected pin there is no stream to stop, so only the state is recorded.
  if (!pin || !pin->IsConnected()) {
    m_state = State_Stopped;
    return S_OK;
  }
  Z_CFilterCore::Stop();
  // Decommitting the allocator lets buffer requests upstream fail instead of blocking. The abort
  // event set next releases a receive waiting in AwaitRenderTime.
  if (IMemAllocator* allocator = pin->Allocator()) allocator->Decommit();
  EndStreaming();
  SignalEventByFlag(0);
  ClearEndOfStream();
  DropClockAdvice();
  SetEvent(m_stateEvent.Handle());
  WaitReceiveExit();
  return S_OK;
}

HRESULT Z_CRenderFilter::Pause() {
  Z_CScopedLock lock(&m_filterLock);
  const FILTER_STATE previous = State();
  // A repeated Pause still reports whether the paused state is complete: S_OK once a sample is
  // held, S_FALSE while none is.
  if (previous == State_Paused) return FinishStateChange(State_Paused);
  Z_CRenderPin* pin = InputPin();
  if (!pin || !pin->IsConnected()) {
    m_state = State_Paused;
    return FinishStateChange(State_Paused);
  }
  const HRESULT result = Z_CFilterCore::Pause();
  if (FAILED(result)) return result;
  EndStreaming();
  SignalEventByFlag(1);
  DropClockAdvice();
  KillEndOfStreamTimer();
  if (IMemAllocator* allocator = pin->Allocator()) allocator->Commit();
  // A sample held from before the stop is dropped, so a pause from stopped waits for a new one.
  if (previous == State_Stopped) ReleasePendingSample();
  // Example: Stop then Pause on a connected pin, with no end of stream, has no held sample, so
  // this returns S_FALSE and GetState waits until ProcessSample sets the state event.
  return FinishStateChange(previous);
}

HRESULT Z_CRenderFilter::Run(REFERENCE_TIME start) {
  Z_CScopedLock lock(&m_filterLock);
  const FILTER_STATE previous = State();
  if (previous == State_Running) return S_OK;
  Z_CRenderPin* pin = InputPin();
  if (!pin || !pin->IsConnected()) {
    // An unconnected renderer has nothing to play, so it reports EC_COMPLETE at once.
    NotifyGraphEvent(EC_COMPLETE, 0, reinterpret_cast<LONG_PTR>(BaseFilter()));
    m_state = State_Running;
    return S_OK;
  }
  // Run ends any pause still waiting for a sample, so GetState stops blocking.
  SetEvent(m_stateEvent.Handle());
  const HRESULT result = Z_CFilterCore::Run(start);
  if (FAILED(result)) return result;
  SignalEventByFlag(1);
  if (IMemAllocator* allocator = pin->Allocator()) allocator->Commit();
  if (previous == State_Stopped) ReleasePendingSample();
  // BeginStreaming schedules a sample held during the pause, or posts an end of stream that is
  // already pending.
  return BeginStreaming();
}

HRESULT Z_CRenderFilter::SignalEventByFlag(int flag) {
  // Flag 1 re-arms the wait by resetting the abort event; any other value sets it, and
  // AwaitRenderTime then returns VFW_E_STATE_CHANGED.
  if (flag == 1)
    ResetEvent(m_abortEvent.Handle());
  else
    SetEvent(m_abortEvent.Handle());
  return S_OK;
}

HRESULT Z_CRenderFilter::FinishStateChange(FILTER_STATE previous) {
  Z_CRenderPin* pin = InputPin();
  // A pause is complete when there is nothing to wait for: no connection, end of stream already
  // received, or a held sample kept from a pause or run.
  if (!pin || !pin->IsConnected() || IsEndOfStreamReceived() || (HasPendingSample() && previous != State_Stopped)) {
    SetEvent(m_stateEvent.Handle());
    return S_OK;
  }
  ResetEvent(m_stateEvent.Handle());
  return S_FALSE;
}

// ---- The sample path ----

HRESULT Z_CRenderFilter::ProcessSample(IMediaSample* sample) {
  HRESULT result = AcceptSample(sample);
  // A sample that is planned but too late counts as consumed, so the upstream pin keeps
  // delivering.
  if (FAILED(result)) return result == VFW_E_SAMPLE_REJECTED ? S_OK : result;

  if (State() == State_Paused) {
    PrepareDrawHook();
    // Cleared before the filter lock is taken, so a Stop holding that lock in WaitReceiveExit is
    // not blocked by this thread. It is set again once the lock is held.
    m_receiving = false;
    {
      Z_CScopedLock filterLock(&m_filterLock);
      if (IsStopped()) return S_OK;
      m_receiving = true;
      Z_CScopedLock renderLock(&m_renderLock);
      OnFirstSampleHook(sample);
    }
    // The first sample in a pause completes the pause change; the thread then blocks below until
    // Run plans the sample or a stop or flush aborts.
    SetEvent(m_stateEvent.Handle());
  }

  if (FAILED(AwaitRenderTime())) {
    // On abort the held sample stays; Stop, a flush or the next pause from stopped releases it.
    m_receiving = false;
    return S_OK;
  }

  PrepareDrawHook();
  m_receiving = false;
  // Lock order is the filter lock first, then the render lock, as in AcceptSample; reversing it in
  // one place could deadlock against the other.
  Z_CScopedLock filterLock(&m_filterLock);
  if (IsStopped()) return S_OK;
  Z_CScopedLock renderLock(&m_renderLock);
  DrawSample(m_pendingSample);
  ReleasePendingSample();
  // An end of stream that arrived while this sample was held was deferred by MarkEndOfStream, and
  // it is posted here.
  PostEndOfStream();
  DropClockAdvice();
  return S_OK;
}

HRESULT Z_CRenderFilter::AcceptSample(IMediaSample* sample) {
  Z_CScopedLock filterLock(&m_filterLock);
  m_receiving = true;
  Z_CRenderPin* pin = InputPin();
  HRESULT result = pin ? pin->Z_CReceivingPin::Receive(sample) : E_FAIL;
  // Anything except S_OK from the pin's own checks, S_FALSE included, refuses the sample with
  // E_FAIL.
  if (result != S_OK) {
    m_receiving = false;
    return E_FAIL;
  }
  const AM_SAMPLE2_PROPERTIES& properties = pin->SampleProperties();
  if (properties.pMediaType) {
    result = pin->AdoptType(properties.pMediaType);
    if (FAILED(result)) {
      m_receiving = false;
      return result;
    }
  }
  Z_CScopedLock renderLock(&m_renderLock);
  // Only one sample is held at a time, and none after end of stream, so a second one is refused
  // with E_UNEXPECTED.
  if (m_pendingSample || IsEndOfStreamReceived()) {
    SetEvent(m_stateEvent.Handle());
    m_receiving = false;
    return E_UNEXPECTED;
  }
  if (Z_CRenderPosTracker* tracker = PositionTracker()) tracker->RecordSampleTimes(sample);
  // While paused the sample is held without a schedule; BeginStreaming plans it when the filter
  // runs.
  if (IsStreaming() && !PlanSample(sample)) {
    m_receiving = false;
    return VFW_E_SAMPLE_REJECTED;
  }
  // The stop time is kept so that PostEndOfStream can wait until the last frame has finished.
  m_lastStopTime = properties.tStop;
  m_pendingSample = sample;
  // The reference taken here is dropped by ReleasePendingSample. m_receiving stays true until
  // ProcessSample clears it.
  sample->AddRef();
  return S_OK;
}

int Z_CRenderFilter::PlanSample(IMediaSample* sample) {
  if (!sample) return 0;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const HRESULT result = ReadSampleTimes(sample, &start, &stop);
  if (FAILED(result)) return 0;
  // S_OK means draw now, so the render event is set at once. S_FALSE asks the clock to signal the
  // event at stream time start, measured from m_startTime.
  if (result == S_OK) {
    SetEvent(m_renderEvent.Handle());
    return 1;
  }
  DWORD_PTR cookie = 0;
  // With no clock, or an advice that fails, the sample is not scheduled (result 0), and
  // AcceptSample rejects it.
  if (!m_clock ||
      FAILED(m_clock->AdviseTime(m_startTime, start, reinterpret_cast<HEVENT>(m_renderEvent.Handle()), &cookie)))
    return 0;
  m_adviseCookie = cookie;
  return 1;
}

HRESULT Z_CRenderFilter::ReadSampleTimes(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  // A sample without timestamps is drawn at once.
  if (FAILED(sample->GetTime(start, stop))) return S_OK;
  if (*stop < *start) return VFW_E_START_TIME_AFTER_END;
  // Without a clock the sample is drawn at once. The base decision always waits for the clock, and
  // subclasses may override it.
  return m_clock ? DecideDrawNow(sample, start, stop) : S_OK;
}

HRESULT Z_CRenderFilter::DecideDrawNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) { return S_FALSE; }

HRESULT Z_CRenderFilter::AwaitRenderTime() {
  OnWaitBeginHook();
  const HANDLE events[2] = {m_abortEvent.Handle(), m_renderEvent.Handle()};
  DWORD result;
  do {
    // Waits in 10 s rounds with no overall limit. When both events are signalled the lower index,
    // abort, wins.
    result = WaitForMultipleObjects(2, events, FALSE, 10000);
  } while (result == WAIT_TIMEOUT);
  OnWaitEndHook();
  if (result == WAIT_OBJECT_0) return VFW_E_STATE_CHANGED;
  m_adviseCookie = 0;  // The advice has fired.
  return S_OK;
}

HRESULT Z_CRenderFilter::DropClockAdvice() {
  // The exchange means only one caller unadvises a given cookie. Resetting the render event keeps
  // an old signal from releasing the next wait.
  const DWORD_PTR cookie = m_adviseCookie.exchange(0);
  if (cookie && m_clock) m_clock->Unadvise(cookie);
  ResetEvent(m_renderEvent.Handle());
  return cookie ? S_OK : S_FALSE;
}

HRESULT Z_CRenderFilter::DrawSample(IMediaSample* sample) {
  // Drawing happens only while running; a paused filter keeps the sample.
  if (!sample || !IsStreaming()) return S_FALSE;
  OnRenderBeginHook(sample);
  RenderSample(sample);
  OnRenderEndHook(sample);
  return S_OK;
}

HRESULT Z_CRenderFilter::ReleasePendingSample() {
  Z_CScopedLock lock(&m_renderLock);
  if (m_pendingSample) {
    m_pendingSample->Release();
    m_pendingSample = nullptr;
  }
  return S_OK;
}

int Z_CRenderFilter::HasPendingSample() {
  Z_CScopedLock lock(&m_renderLock);
  return m_pendingSample ? 1 : 0;
}

IMediaSample* Z_CRenderFilter::GetPendingSample() {
  Z_CScopedLock lock(&m_renderLock);
  // The caller receives a new reference and must release it.
  if (m_pendingSample) m_pendingSample->AddRef();
  return m_pendingSample;
}

// ---- End of stream ----

HRESULT Z_CRenderFilter::MarkEndOfStream() {
  if (IsStopped()) return S_OK;
  Z_CScopedLock lock(&m_renderLock);
  m_endOfStreamReceived = true;
  // With a sample still held, the end of stream waits: ProcessSample posts it after the draw.
  if (m_pendingSample) return S_OK;
  // An end of stream also completes a pause that is waiting for a sample.
  SetEvent(m_stateEvent.Handle());
  if (IsStreaming()) PostEndOfStream();
  return S_OK;
}

HRESULT Z_CRenderFilter::PostEndOfStream() {
  Z_CScopedLock lock(&m_renderLock);
  // Nothing is done until an end of stream is received, and nothing is done twice: not after
  // delivery, and not while a timer is already pending.
  if (!IsEndOfStreamReceived() || IsEndOfStreamDelivered() || m_timerId) return S_OK;
  if (!m_clock) return DeliverEndOfStream();
  REFERENCE_TIME now = 0;
  // A clock that cannot be read gives no time to wait for.
  if (FAILED(m_clock->GetTime(&now))) return DeliverEndOfStream();
  // Time left until the last sample's stop, in 100 ns units divided into ms. Example: start 0,
  // last stop 5,000,000, clock at 2,000,000 gives 300 ms; 400,000 left gives 40 ms, which is under
  // the limit and delivered at once.
  const LONGLONG remaining = SaturatedTimeDifference(SaturatedTimeSum(m_startTime, m_lastStopTime), now) / 10000;
  const LONG milliseconds = static_cast<LONG>(static_cast<uint32_t>(remaining));
  if (milliseconds < kShortestEndOfStreamTimerMs) return DeliverEndOfStream();
  const UINT id = timeSetEvent(static_cast<UINT>(milliseconds), 10, &Z_CRenderFilter::OnEndOfStreamTimer,
                               reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
  // If no timer can be created, the end of stream is delivered at once.
  if (!id) return DeliverEndOfStream();
  m_timerId = id;
  return S_OK;
}

// Runs on the multimedia timer thread. A zero id means the timer was killed or cleared after it
// fired, so nothing is done.
void Z_CRenderFilter::OnEndOfStreamTimer(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* filter = reinterpret_cast<Z_CRenderFilter*>(user);
  Z_CScopedLock lock(&filter->m_renderLock);
  if (!filter->m_timerId) return;
  filter->m_timerId = 0;
  // With the id cleared, PostEndOfStream reads the clock again and either delivers or arms a new
  // timer.
  filter->PostEndOfStream();
}

HRESULT Z_CRenderFilter::DeliverEndOfStream() {
  Z_CScopedLock lock(&m_renderLock);
  if (!IsStreaming()) return S_OK;
  // A timer still pending stays recorded: its callback finds the end delivered, and the timer is
  // killed with the end-of-stream state (a kill here, under the render lock, could wait forever
  // for a callback that needs this lock).
  if (Z_CRenderPosTracker* tracker = PositionTracker()) tracker->EndOfStreamReached();
  // The flag stops a second EC_COMPLETE; EndStreaming and ClearEndOfStream clear it.
  m_endOfStreamDelivered = true;
  return NotifyGraphEvent(EC_COMPLETE, 0, reinterpret_cast<LONG_PTR>(BaseFilter()));
}

HRESULT Z_CRenderFilter::ClearEndOfStream() {
  KillEndOfStreamTimer();
  Z_CScopedLock lock(&m_renderLock);
  // The stop time is reset together with the end-of-stream flags, so a later end of stream is
  // timed only from samples after the reset.
  m_lastStopTime = 0;
  m_endOfStreamReceived = false;
  m_endOfStreamDelivered = false;
  return S_OK;
}

// Repeats until it reads a zero id, so a timer armed while the previous one was being killed is
// killed too.
void Z_CRenderFilter::KillEndOfStreamTimer() {
  // Never with the render lock held: the kill waits for a running callback, which takes it.
  for (;;) {
    UINT id = 0;
    {
      Z_CScopedLock lock(&m_renderLock);
      id = m_timerId;
      m_timerId = 0;
    }
    if (!id) return;
    timeKillEvent(id);
  }
}

bool Z_CRenderFilter::HasEndOfStreamTimer() {
  Z_CScopedLock lock(&m_renderLock);
  return m_timerId != 0;
}

// ---- Streaming ----

HRESULT Z_CRenderFilter::BeginStreaming() {
  Z_CScopedLock lock(&m_renderLock);
  if (IsStreaming()) return S_OK;
  m_streaming = true;
  // The 1 ms timer period is asked for only on the not-streaming to streaming change, and
  // EndStreaming hands it back on the opposite change, so the calls stay paired.
  timeBeginPeriod(1);
  OnStreamingBeginHook();
  if (!m_pendingSample) return PostEndOfStream();
  // A held sample that cannot be planned is still released to be drawn now, not left blocking the
  // receive thread.
  if (!PlanSample(m_pendingSample)) SetEvent(m_renderEvent.Handle());
  return S_OK;
}

HRESULT Z_CRenderFilter::EndStreaming() {
  Z_CScopedLock lock(&m_renderLock);
  // Cleared even when already stopped, so the next run can report completion again.
  m_endOfStreamDelivered = false;
  if (IsStreaming()) {
    m_streaming = false;
    OnStreamingEndHook();
    timeEndPeriod(1);
  }
  return S_OK;
}

// ---- Flushing, connection and activation ----

HRESULT Z_CRenderFilter::OnFlushBegin() {
  // A flush during a pause makes the pause incomplete again until a new sample arrives.
  if (State() == State_Paused) ResetEvent(m_stateEvent.Handle());
  SignalEventByFlag(0);
  DropClockAdvice();
  ReleasePendingSample();
  // The held sample is released and a waiting receive is aborted before the flush returns, so no
  // old sample is drawn after it.
  WaitReceiveExit();
  return S_OK;
}

HRESULT Z_CRenderFilter::OnFlushEnd() {
  if (Z_CRenderPosTracker* tracker = PositionTracker()) tracker->ResetSampleTimes();
  // Re-arms waiting for the samples that follow the flush.
  SignalEventByFlag(1);
  return S_OK;
}

HRESULT Z_CRenderFilter::OnLinked(IPin*) {
  // A link made while running starts streaming at once.
  if (State() == State_Running) {
    const HRESULT result = BeginStreaming();
    if (FAILED(result)) return result;
  }
  return S_OK;
}

HRESULT Z_CRenderFilter::OnUnlink() {
  if (m_qualitySink) {
    m_qualitySink->Release();
    m_qualitySink = nullptr;
  }
  Z_CRenderPin* pin = m_pin.load();
  if (!pin || !pin->IsConnected()) return S_FALSE;
  // Reconnecting while active is not offered by the pins: only a stopped renderer lets go.
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  ClearEndOfStream();
  // Held state from the old connection is dropped, so a new connection starts with no end of
  // stream and no sample.
  ReleasePendingSample();
  if (State() == State_Running) EndStreaming();
  return S_OK;
}

HRESULT Z_CRenderFilter::ResetPositionAndSample() {
  if (Z_CRenderPosTracker* tracker = PositionTracker()) tracker->ResetSampleTimes();
  ReleasePendingSample();
  return S_OK;
}

void Z_CRenderFilter::WaitReceiveExit() {
  // Polls every 1 ms. The non-removing peek lets sent messages to this thread be handled during
  // the wait.
  while (m_receiving.load(std::memory_order_acquire)) {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    Sleep(1);
  }
  // When posted messages are waiting, a WM_NULL is posted to this thread's queue.
  if (HasPostedMessages()) PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
}
