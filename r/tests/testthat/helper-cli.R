# The command-line program's CSV files of the bundled examples (written by
# tools/r_package.sh with the program itself into the folder SELQUANT_CLI_DIR
# names), every number read by correct rounding. Where no such folder is named
# (the package checked on its own, without the program), the tests that
# compare with the program are skipped.
cli_epoch <- 1772874303

cli_path <- function(name) {
  dir <- Sys.getenv("SELQUANT_CLI_DIR")
  if (!nzchar(dir)) skip("no program's output to compare with (SELQUANT_CLI_DIR)")
  path <- file.path(dir, name)
  if (!file.exists(path)) stop("the program's output ", path, " is missing")
  path
}

cli_csv <- function(name) {
  t <- utils::read.csv(cli_path(name), colClasses = "character", check.names = FALSE)
  for (k in setdiff(names(t), c("statistic", "structure", "group_name"))) t[[k]] <- selquant:::parse_doubles_(t[[k]])
  t
}

example <- function(name) system.file("extdata", name, package = "selquant")

# A data frame of the package as the CSV holds it: factors as their codes.
as_numbers <- function(df) {
  for (k in names(df)) {
    if (is.factor(df[[k]]) && k != "statistic") df[[k]] <- as.numeric(as.integer(df[[k]]))
    else if (k %in% c("statistic", "structure")) df[[k]] <- as.character(df[[k]])
    else df[[k]] <- as.numeric(df[[k]])
  }
  df
}

expect_same_numbers <- function(object, csv) {
  expected <- cli_csv(csv)
  # The CSV names each row's group as the package's factor does.
  if ("group_name" %in% names(expected)) {
    named <- !is.na(object$group)
    expect_identical(as.character(object$group)[named], expected$group_name[named])
    expect_true(all(expected$group_name[!named] == ""))
    expected$group_name <- NULL
  }
  object <- as_numbers(object)
  expect_identical(names(object), names(expected))
  for (k in names(expected)) expect_identical(object[[k]], expected[[k]], label = k)
}
