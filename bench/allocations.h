// Every allocation the benchmark program made so far (counted by core_bench.cpp's operator new).
#pragma once

[[nodiscard]] long allocation_count();
