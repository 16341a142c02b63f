vantrel_bench(text_bench SOURCES text_bench.cpp LIBS vantrel_watch)
