# Printing the example layout to a PDF page, beside ImageMagick converting the same page.
kelvane_add_bench(page_print_bench SOURCES page_print_bench.cpp LIBS kelvane_app)
target_compile_definitions(page_print_bench PRIVATE KELVANE_CLI="$<TARGET_FILE:kelvane>")
add_dependencies(page_print_bench kelvane)
