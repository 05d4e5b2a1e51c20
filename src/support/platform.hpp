// The operating system and processor the program is built for, decided once here; each place
// that names them spells them its own way (the page's platform name, get_os_info's text).
#pragma once

namespace corvane {

enum class Os { Windows, MacOs, Linux };
enum class Cpu { X86_64, Aarch64, X86, Arm, Unknown };

inline constexpr Os kBuildOs =
#if defined(_WIN32)
    Os::Windows;
#elif defined(__APPLE__)
    Os::MacOs;
#else
    Os::Linux;
#endif

inline constexpr Cpu kBuildCpu =
#if defined(__x86_64__) || defined(_M_X64)
    Cpu::X86_64;
#elif defined(__aarch64__) || defined(_M_ARM64)
    Cpu::Aarch64;
#elif defined(__i386__) || defined(_M_IX86)
    Cpu::X86;
#elif defined(__arm__)
        Cpu::Arm;
#else
        Cpu::Unknown;
#endif

}  // namespace corvane
