// Every random start of rand_inits, offered in turn: the same draws from
// R's stream, the same redraws of starts that leave a seed without members.
#ifndef ORVANE_RANDOM_STARTS_H
#define ORVANE_RANDOM_STARTS_H

class RandomStartVisitor {
 public:
  // Called with the k seed rows of every kept start, the labelling by the
  // nearest seed and its criterion value; false stops the draws.
  virtual bool kept(double **seeds, const int *labels, double value) = 0;

 protected:
  ~RandomStartVisitor() = default;
};

// Draws nstart kept starts as rand_inits does and offers each; returns the
// run status of the draws (as rand_inits), and prints the same closing line.
// With to_distinct, after many starts in a row that left a seed without
// members the seeds are drawn from the distinct rows.
int each_random_start(double **x, int n, int p, int k, int nstart, RandomStartVisitor &visit,
                      bool to_distinct);

#endif  // ORVANE_RANDOM_STARTS_H
