#include "platform/RealFFT.h"

#include <cstring>
#include <mutex>

#include <fftw3.h>

namespace orva {

namespace real_fft_detail {

/** FFTW's planner is not thread-safe; executing a finished plan is. */
std::mutex& plannerLock()
{
    static std::mutex m;
    return m;
}

/** Plan pairs alive; under plannerLock(). */
int livePlans = 0;

/** The planner keeps what it learnt in FFTW's own statics. When this library
    is unloaded (a plug-in closed by its host) FFTW may go with it, and that
    memory would stay behind, unreachable, on every load: once no plan is
    left it is given back. */
struct PlannerCleanup
{
    PlannerCleanup() { plannerLock(); } // the lock outlives this object

    ~PlannerCleanup()
    {
        std::lock_guard<std::mutex> sl (plannerLock());

        if (livePlans == 0)
            fftwf_cleanup();
    }
};

PlannerCleanup plannerCleanup;

} // namespace real_fft_detail

// The plans work on an interleaved spectrum: FFTW's split-spectrum
// transforms are markedly slower. forward() and inverse() split and
// interleave it while they copy, as they would copy anyway.
struct RealFFT::Plans
{
    float* in = nullptr;
    fftwf_complex* spectrum = nullptr;
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;
};

RealFFT::RealFFT() noexcept = default;

RealFFT::~RealFFT()
{
    release();
}

void RealFFT::release() noexcept
{
    if (plans == nullptr)
        return;

    {
        std::lock_guard<std::mutex> sl (real_fft_detail::plannerLock());

        if (plans->forwardPlan != nullptr)
            fftwf_destroy_plan (plans->forwardPlan);

        if (plans->inversePlan != nullptr)
            fftwf_destroy_plan (plans->inversePlan);

        fftwf_free (plans->in);
        fftwf_free (plans->spectrum);
        --real_fft_detail::livePlans;
    }

    plans.reset();
    size = 0;
}

bool RealFFT::init (size_t newSize)
{
    release();

    if (newSize == 0)
        return true;

    if (! isValidSize (newSize))
    {
        juce::Logger::writeToLog ("FFT size " + juce::String ((juce::int64) newSize)
                                  + " refused: the size must be a power of two of at least 2");
        return false;
    }

    auto p = std::make_unique<Plans>();
    const auto bins = newSize / 2 + 1;
    const int n = (int) newSize;

    std::lock_guard<std::mutex> sl (real_fft_detail::plannerLock());

    p->in = fftwf_alloc_real (newSize);
    p->spectrum = fftwf_alloc_complex (bins);

    // Estimated, not measured: the same plan, and so the same result, on every run.
    p->forwardPlan = fftwf_plan_dft_r2c_1d (n, p->in, p->spectrum, FFTW_ESTIMATE);
    p->inversePlan = fftwf_plan_dft_c2r_1d (n, p->spectrum, p->in, FFTW_ESTIMATE);
    ++real_fft_detail::livePlans;

    std::memset (p->in, 0, sizeof (float) * newSize);
    std::memset (p->spectrum, 0, sizeof (fftwf_complex) * bins);

    plans = std::move (p);
    size = newSize;
    return true;
}

void RealFFT::forward (const float* data, float* re, float* im) noexcept
{
    if (size == 0)
        return;

    const auto bins = getNumBins();
    std::memcpy (plans->in, data, sizeof (float) * size);
    fftwf_execute (plans->forwardPlan);

    const float* c = plans->spectrum[0];

    for (size_t k = 0; k < bins; ++k)
    {
        re[k] = c[2 * k];
        im[k] = c[2 * k + 1];
    }
}

const float* RealFFT::forwardInterleaved (const float* data) noexcept
{
    if (size == 0)
        return nullptr;

    std::memcpy (plans->in, data, sizeof (float) * size);
    fftwf_execute (plans->forwardPlan);
    return plans->spectrum[0];
}

void RealFFT::inverse (const float* re, const float* im, float* data) noexcept
{
    if (size == 0)
        return;

    const auto bins = getNumBins();
    float* c = plans->spectrum[0];

    for (size_t k = 0; k < bins; ++k)
    {
        c[2 * k] = re[k];
        c[2 * k + 1] = im[k];
    }

    fftwf_execute (plans->inversePlan);

    const float scale = 1.0f / (float) size;

    for (size_t i = 0; i < size; ++i)
        data[i] = plans->in[i] * scale;
}

//==============================================================================
MultiSizeFFT::MultiSizeFFT()
    : re ((size_t) (1 << maxOrder) / 2 + 1, true),
      im ((size_t) (1 << maxOrder) / 2 + 1, true)
{
    for (int order = 1; order <= maxOrder; ++order)
    {
        transforms[order] = std::make_unique<RealFFT>();
        transforms[order]->init ((size_t) 1 << order);
    }
}

MultiSizeFFT::~MultiSizeFFT() = default;

int MultiSizeFFT::getOrder (int n) noexcept
{
    if (n < 2 || n > (1 << maxOrder) || (n & (n - 1)) != 0)
        return -1;

    int order = 0;

    while ((1 << order) < n)
        ++order;

    return order;
}

int MultiSizeFFT::checkedOrder (int n) noexcept
{
    const int order = getOrder (n);

    if (order < 0 && ! refusalLogged.exchange (true))
        juce::Logger::writeToLog ("FFT of " + juce::String (n) + " samples refused: the size must be a power of two from 2 to "
                                  + juce::String (1 << maxOrder) + "; the data is left as it is");

    return order;
}

bool MultiSizeFFT::realFFT (float* data, int n) noexcept
{
    const int order = checkedOrder (n);

    if (order < 0)
        return false;

    transforms[order]->forward (data, re, im);

    const int half = n / 2;
    data[0] = re[0];
    data[1] = re[half];

    for (int k = 1; k < half; ++k)
    {
        data[2 * k] = re[k];
        data[2 * k + 1] = im[k];
    }

    return true;
}

bool MultiSizeFFT::realInverseFFT (float* data, int n) noexcept
{
    const int order = checkedOrder (n);

    if (order < 0)
        return false;

    const int half = n / 2;
    re[0] = data[0];
    im[0] = 0.0f;
    re[half] = data[1];
    im[half] = 0.0f;

    for (int k = 1; k < half; ++k)
    {
        re[k] = data[2 * k];
        im[k] = data[2 * k + 1];
    }

    transforms[order]->inverse (re, im, data);

    // RealFFT scales its inverse; this one is unscaled.
    for (int i = 0; i < n; ++i)
        data[i] *= (float) n;

    return true;
}

} // namespace orva
