# Two commands do everything on a fresh machine:
#   make run    build in Release and run the program on the bundled example deck
#   make test   build and run the whole test suite
BUILD ?= build
DECK ?= examples/two_stage_rectangular.deck
JOBS ?= $(shell nproc)

.PHONY: all deps build run test search-check bench sanitize tsan fuzz format clean r-deps r-package r r-check python-deps python python-test web browser-test

all: build

# Debian's packages the build needs, installed where missing.
PACKAGES = cmake g++ libgtest-dev libbenchmark-dev libtomlplusplus-dev libnlopt-dev node-d3
deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | \
	  grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo installing $$missing >&2; \
	  { apt-get update && apt-get install -y $$missing; } >/dev/null 2>&1 || \
	  { echo "could not install $$missing (apt-get as root)" >&2; exit 1; }; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Only the program, quietly: its standard output is the report alone (the
# build's output is shown when the build fails; a first build says it is
# building, on standard error).
run: deps
	@mkdir -p $(BUILD)
	@[ -x $(BUILD)/selquant ] || \
	  echo "building selquant in Release: a few minutes the first time (log: $(BUILD)/run-build.log)" >&2
	@{ cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release && \
	   cmake --build $(BUILD) -j $(JOBS) --target selquant; } > $(BUILD)/run-build.log 2>&1 || \
	  { cat $(BUILD)/run-build.log >&2; exit 1; }
	@./$(BUILD)/selquant < $(DECK)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The design search against brute force at full size: 40 random designs of two
# to four predictors, each structure's best within a bound against a grid of
# designs, and the README's three-objective front against random designs
# (a few minutes; `make test` runs a few of them).
search-check: build
	SELQUANT_BRUTE_DESIGNS=40 SELQUANT_BRUTE_FULL=1 ./$(BUILD)/search_brute_test

bench: build
	./$(BUILD)/selquant_bench

sanitize: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSELQUANT_SANITIZE=ON -DSELQUANT_BENCH=OFF >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# The end-to-end runs with several threads under the thread sanitizer.
tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELQUANT_TSAN=ON -DSELQUANT_BENCH=OFF >/dev/null
	cmake --build build-tsan -j $(JOBS) --target selquant program_test
	cd build-tsan && ctest --output-on-failure -j $(JOBS) -R 'ThreadCount|Interrupt'

# The deck reader under libFuzzer for FUZZ_SECONDS (clang and its runtime are
# installed from Debian's packages where missing). New inputs go to
# build-fuzz/corpus; the seeds in tests/fuzz/corpus are read, not written.
FUZZ_SECONDS ?= 60
fuzz: deps
	@command -v clang++ >/dev/null && test -n "$$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null)" || \
	  { apt-get update >/dev/null && apt-get install -y clang libclang-rt-dev >/dev/null; }
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELQUANT_FUZZ=ON -DBUILD_TESTING=OFF -DSELQUANT_BENCH=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target deck_fuzz
	mkdir -p build-fuzz/corpus
	./build-fuzz/deck_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/corpus tests/fuzz/corpus

VERSION := $(shell cat VERSION)

# The R package (r/) as R users install it: a source package that needs R and
# its packages alone (NLopt through nloptr, toml++'s headers inside), built
# by `make r-package` and installed by `make r` into the user's library
# (R_LIBS_USER, made if missing). tools/r_package.sh copies the engine's
# sources in first. R and the packages it needs come from Debian.
R_PACKAGES = r-base-dev r-cran-cpp11 r-cran-nloptr r-cran-testthat r-cran-knitr r-cran-markdown \
  r-cran-cli r-cran-future r-cran-future.apply qpdf
R_TARBALL = build-r-package/selquant_$(VERSION).tar.gz
r-deps: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(R_PACKAGES)"

# R CMD build makes the vignette (with the package installed in a temporary
# library of its own).
r-package: r-deps
	tools/r_package.sh
	rm -rf build-r-package && mkdir -p build-r-package
	cd build-r-package && MAKEFLAGS=-j$(JOBS) R CMD build ../r

R_LIB = $(shell Rscript -e 'cat(path.expand(Sys.getenv("R_LIBS_USER")))')
r: r-package
	@[ -n "$(R_LIB)" ] || { echo "R names no user library (R_LIBS_USER)" >&2; exit 1; }
	mkdir -p "$(R_LIB)"
	MAKEFLAGS=-j$(JOBS) R CMD INSTALL --strip --library="$(R_LIB)" $(R_TARBALL)

# The tarball checked as CRAN would, offline: the dependency checks look at an
# empty local repository and no check goes to the network. Then the package's
# tests again, against the package the check installed, with the program's
# output of the same examples to compare with.
R_CHECK_ENV = _R_CHECK_CRAN_INCOMING_=false _R_CHECK_CRAN_INCOMING_REMOTE_=false \
  _R_CHECK_FORCE_SUGGESTS_=false _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false _R_SHLIB_STRIP_UNNEEDED_=true \
  R_PROFILE_USER=$(CURDIR)/build-r/profile.R MAKEFLAGS=-j$(JOBS)
r-check: r-package build
	rm -rf build-r && mkdir -p build-r/repo/src/contrib && touch build-r/repo/src/contrib/PACKAGES
	echo 'options(repos = c(CRAN = "file://$(CURDIR)/build-r/repo"))' > build-r/profile.R
	cd build-r && $(R_CHECK_ENV) R CMD check --as-cran --no-manual ../$(R_TARBALL)
	@! grep -E '^Status: .*(ERROR|WARNING)' build-r/selquant.Rcheck/00check.log
	tools/r_package.sh $(BUILD)/selquant build-r/cli
	cd r/tests/testthat && SELQUANT_CLI_DIR=$(CURDIR)/build-r/cli R_LIBS=$(CURDIR)/build-r/selquant.Rcheck \
	  Rscript -e 'library(selquant); testthat::test_dir(".", package = "selquant", load_package = "installed", reporter = "check", stop_on_failure = TRUE)'

# The Python module (python/) as Python users install it: a wheel made by the
# standard build (setuptools with the project's CMake, offline, with what is
# installed), installed into a new virtual environment under the build folder
# that sees the system's packages (numpy, pandas, Dask), never into the
# system's Python; its tests run against that installed wheel.
PY = /usr/bin/python3
PY_PACKAGES = python3-dev python3-pip python3-venv python3-build python3-setuptools python3-wheel \
  pybind11-dev python3-pybind11 python3-numpy python3-pandas python3-pytest python3-matplotlib \
  python3-distributed
python-deps: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(PY_PACKAGES)"

VENV = build-python/venv
python: python-deps
	rm -rf build-python/wheel $(VENV)
	$(PY) -m build --wheel --no-isolation --outdir build-python/wheel python
	$(PY) -m venv --system-site-packages $(VENV)
	$(VENV)/bin/python -m pip install --no-index --no-cache-dir build-python/wheel/selquant-$(VERSION)-*.whl

# No test collected (status 5) fails like any other. From the tests' own
# folder, so that `import selquant` is the installed wheel.
python-test: python build
	cd python/tests && SELQUANT_CLI=$(CURDIR)/$(BUILD)/selquant $(CURDIR)/$(VENV)/bin/python -m pytest -q -p no:cacheprovider .

# The engine in one offline HTML file, build-web/selquant.html: compiled to
# WebAssembly by Debian's emscripten, with NLopt built from Debian's source
# package (tools/web_nlopt.sh). Debian's emscripten finds its node modules
# through NODE_PATH where node is not Debian's.
WEB_PACKAGES = emscripten
WEB_ENV = NODE_PATH=/usr/share/nodejs
web: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(WEB_PACKAGES)"
	$(WEB_ENV) tools/web_nlopt.sh build-web/nlopt
	$(WEB_ENV) emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DSELQUANT_WEB=ON \
	  -DBUILD_TESTING=OFF -DSELQUANT_BENCH=OFF -DNLopt_DIR=$(CURDIR)/build-web/nlopt/install/lib/cmake/nlopt \
	  -DSELQUANT_D3=/usr/share/nodejs/d3/dist/d3.min.js >/dev/null
	$(WEB_ENV) cmake --build build-web -j $(JOBS)

# The pages and the one-file app in headless Chromium, driven by Selenium
# (Debian's chromium, chromium-driver and python3-selenium, installed where
# missing).
BROWSER_PACKAGES = chromium chromium-driver python3-selenium python3-pytest
browser-test: build web
	@$(MAKE) --no-print-directory deps PACKAGES="$(BROWSER_PACKAGES)"
	cd tests/browser && SELQUANT_CLI=$(CURDIR)/$(BUILD)/selquant SELQUANT_WEB=$(CURDIR)/build-web/selquant.html \
	  $(PY) -m pytest -q -p no:cacheprovider .

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz build-r build-r-package build-r-install build-python build-web python/build python/*.egg-info
