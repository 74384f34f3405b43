// The floor for the window's CPU cost: a bare SDL loop that shows a static
// 320 x 200 texture at 70.086 Hz in a window (960 x 720 unless given)
// through SDL's software renderer on X11, its default one on Wayland, for
// the given number of seconds.
//   bare-window [SECONDS [WIDTH HEIGHT]]
#include <SDL.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const int width = argc > 3 ? std::atoi(argv[2]) : 960, height = argc > 3 ? std::atoi(argv[3]) : 720;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool onWayland = wayland != nullptr && *wayland != '\0';
  if (!onWayland) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                        height, SDL_WINDOW_RESIZABLE);
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, onWayland ? 0 : SDL_RENDERER_SOFTWARE);
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STATIC, 320, 200);
  std::vector<std::uint32_t> pixels(320 * 200);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | (i % 320 < 12 ? 0x442266u : 0);
  SDL_UpdateTexture(texture, nullptr, pixels.data(), 320 * 4);

  const std::int64_t period = 14268185;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  std::int64_t next = std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
  const std::int64_t end = next + static_cast<std::int64_t>(seconds * 1e9);
  while (next < end) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    SDL_RenderClear(renderer);
    const SDL_Rect dst{0, 0, width, height};
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
    SDL_RenderPresent(renderer);
    next += period;
    const timespec deadline{static_cast<time_t>(next / 1000000000), static_cast<long>(next % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
  }
  SDL_Quit();
  return 0;
}
